// The emoji picker's catalogue: every emoji the tokeniser knows (so its picture ships with the
// app), in the standard order and groups, searchable by name and shortcode. Loaded on first use.
import { loadEmojiIndex, type Emoji, type EmojiIndex } from './emoji.ts';

export interface CatalogEmoji extends Emoji {
  label: string;
  group: number;
  /** All shortcodes, without colons. */
  shortcodes: string[];
}

export interface EmojiCatalog {
  groups: { id: number; emoji: CatalogEmoji[] }[];
  all: CatalogEmoji[];
}

/** The emoji data's group numbers shown as tabs; 2 holds skin tone components, not emoji to pick. */
export const PICKER_GROUPS = [0, 1, 3, 4, 5, 6, 7, 8, 9] as const;

export interface CompactEmoji {
  group?: number;
  hexcode: string;
  label: string;
  order?: number;
  unicode: string;
}

const bare = (unicode: string) => unicode.replaceAll('\ufe0f', '');

export function buildCatalog(data: readonly CompactEmoji[], index: EmojiIndex): EmojiCatalog {
  const names = new Map<Emoji, string[]>();
  for (const [code, emoji] of index.byShortcode) {
    const list = names.get(emoji);
    if (list) list.push(code);
    else names.set(emoji, [code]);
  }
  const all: CatalogEmoji[] = [];
  for (const entry of [...data].sort((a, b) => (a.order ?? 0) - (b.order ?? 0))) {
    const emoji = index.byUnicode.get(bare(entry.unicode));
    if (!emoji || entry.group === undefined || !PICKER_GROUPS.includes(entry.group as (typeof PICKER_GROUPS)[number])) continue;
    all.push({ ...emoji, label: entry.label, group: entry.group, shortcodes: names.get(emoji) ?? [emoji.name] });
  }
  const groups = PICKER_GROUPS.map((id) => ({ id, emoji: all.filter((e) => e.group === id) }));
  return { groups, all };
}

/** Emoji whose name or a shortcode contains every word of the query; shortcode starts come first. */
export function searchCatalog(catalog: EmojiCatalog, query: string, limit = 120): CatalogEmoji[] {
  const words = query.toLowerCase().trim().replaceAll(':', '').split(/\s+/).filter(Boolean);
  if (words.length === 0) return [];
  const hits = catalog.all.filter((e) => words.every((w) => e.label.toLowerCase().includes(w) || e.shortcodes.some((s) => s.includes(w))));
  const starts = (e: CatalogEmoji) => e.shortcodes.some((s) => s.startsWith(words[0]));
  return [...hits.filter(starts), ...hits.filter((e) => !starts(e))].slice(0, limit);
}

/** Shortcodes that start with the typed text, shortest first: the ":shortcode" completion. */
export function completeShortcode(index: EmojiIndex, typed: string, limit = 8): { code: string; emoji: Emoji }[] {
  const prefix = typed.toLowerCase();
  const found: { code: string; emoji: Emoji }[] = [];
  for (const [code, emoji] of index.byShortcode) if (code.startsWith(prefix)) found.push({ code, emoji });
  found.sort((a, b) => a.code.length - b.code.length || a.code.localeCompare(b.code));
  // One row per emoji: the shortest of its matching names.
  const seen = new Set<Emoji>();
  return found.filter((f) => !seen.has(f.emoji) && seen.add(f.emoji)).slice(0, limit);
}

let loading: Promise<EmojiCatalog> | undefined;

export function loadEmojiCatalog(): Promise<EmojiCatalog> {
  loading ??= Promise.all([import('emojibase-data/en/compact.json'), loadEmojiIndex()]).then(
    ([data, index]) => buildCatalog(data.default, index),
    (err: unknown) => {
      loading = undefined;
      throw err;
    },
  );
  return loading;
}

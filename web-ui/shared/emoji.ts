// The emoji tokeniser: Unicode emoji and :shortcodes: in text become emoji tokens that show as
// the shipped images. The shortcode data is large, so it loads on first use (`loadEmojiIndex`)
// and never with the first page.
import { emojiFromHexcode, emojiImagePath } from './emoji-files.ts';

export interface Emoji {
  unicode: string;
  /** The main shortcode, without colons. */
  name: string;
  src: string;
}

export type EmojiToken = { type: 'text'; text: string } | { type: 'emoji'; emoji: Emoji };

export interface EmojiIndex {
  byUnicode: Map<string, Emoji>;
  byShortcode: Map<string, Emoji>;
}

/** A shortcode set of the emoji library: hexcode ("1F44D-1F3FB") → one shortcode or several. */
export type Shortcodes = Record<string, string | string[]>;

// The variation selector only asks for colour; with or without it the emoji is the same.
const bare = (unicode: string) => unicode.replaceAll('\ufe0f', '');
const list = (codes: string | string[] | undefined) => (codes === undefined ? [] : Array.isArray(codes) ? codes : [codes]);

/** Every emoji the sets name, with the first set's first shortcode as its name and the rest as alternatives. */
export function buildEmojiIndex(shortcodeSets: readonly Shortcodes[]): EmojiIndex {
  const index: EmojiIndex = { byUnicode: new Map(), byShortcode: new Map() };
  const hexcodes = new Set(shortcodeSets.flatMap((set) => Object.keys(set)));
  for (const hexcode of hexcodes) {
    const codes = shortcodeSets.flatMap((set) => list(set[hexcode]));
    if (codes.length === 0) continue;
    const unicode = emojiFromHexcode(hexcode);
    const emoji: Emoji = { unicode, name: codes[0], src: emojiImagePath(unicode) };
    index.byUnicode.set(bare(unicode), emoji);
    for (const code of codes) if (!index.byShortcode.has(code)) index.byShortcode.set(code, emoji);
  }
  return index;
}

let loading: Promise<EmojiIndex> | undefined;
let loaded: EmojiIndex | undefined;

/** The index when it has loaded already, so views that mount later render emoji at once. */
export function loadedEmojiIndex(): EmojiIndex | undefined {
  return loaded;
}

const MAYBE_EMOJI = /:[a-z0-9_+-]+:|\p{Extended_Pictographic}|\p{Regional_Indicator}|\u20e3/u;

/** False when the text cannot hold an emoji, so the data need not load for it. */
export function mayHoldEmoji(text: string): boolean {
  return MAYBE_EMOJI.test(text);
}

/** The index, loaded once; a failed load is tried again on the next call. */
export function loadEmojiIndex(): Promise<EmojiIndex> {
  loading ??= Promise.all([import('emojibase-data/en/shortcodes/github.json'), import('emojibase-data/en/shortcodes/emojibase.json')]).then(
    ([github, emojibase]) => (loaded = buildEmojiIndex([github.default, emojibase.default])),
    (err: unknown) => {
      loading = undefined;
      throw err;
    },
  );
  return loading;
}

// Built at run time: the `v` flag's emoji property is newer than the compile target. A stray
// variation selector after an emoji that needs none belongs to it.
const TOKEN = new RegExp(String.raw`:([a-z0-9_+\-]+):|\p{RGI_Emoji}\u{FE0F}?`, 'gv');

/** Splits text into text and emoji tokens; unknown shortcodes and emoji stay text. */
export function tokenizeEmoji(text: string, index: EmojiIndex): EmojiToken[] {
  const tokens: EmojiToken[] = [];
  let last = 0;
  const pushText = (end: number) => {
    if (end <= last) return;
    const previous = tokens.at(-1);
    const piece = text.slice(last, end);
    if (previous?.type === 'text') previous.text += piece;
    else tokens.push({ type: 'text', text: piece });
  };
  for (const match of text.matchAll(TOKEN)) {
    const emoji = match[1] !== undefined ? index.byShortcode.get(match[1]) : index.byUnicode.get(bare(match[0]));
    if (!emoji) continue;
    pushText(match.index);
    tokens.push({ type: 'emoji', emoji });
    last = match.index + match[0].length;
  }
  pushText(text.length);
  return tokens;
}

/**
 * Puts emoji images into sanitised HTML: only text between tags changes. The images are inline,
 * lazily loaded and not draggable; `emojiFallback` swaps a failed one back to its character.
 */
export function emojifyHtml(html: string, index: EmojiIndex, doc: Document = document): string {
  const template = doc.createElement('template');
  template.innerHTML = html;
  const walker = doc.createTreeWalker(template.content, NodeFilter.SHOW_TEXT);
  const texts: Text[] = [];
  for (let node = walker.nextNode(); node; node = walker.nextNode()) texts.push(node as Text);
  for (const node of texts) {
    const tokens = tokenizeEmoji(node.data, index);
    if (!tokens.some((token) => token.type === 'emoji')) continue;
    node.replaceWith(...tokens.map((token) => (token.type === 'text' ? doc.createTextNode(token.text) : emojiImage(token.emoji, doc))));
  }
  return template.innerHTML;
}

export function emojiImage(emoji: Emoji, doc: Document = document): HTMLImageElement {
  const img = doc.createElement('img');
  img.className = 'emoji';
  img.src = emoji.src;
  img.alt = emoji.unicode;
  img.title = `:${emoji.name}:`;
  img.loading = 'lazy';
  img.setAttribute('draggable', 'false');
  return img;
}

/** Svelte action for markup holding emoji images: one that fails to load becomes its character. */
export function emojiFallback(node: HTMLElement): { destroy(): void } {
  const failed = (event: Event) => {
    const target = event.target;
    if (target instanceof HTMLImageElement && target.classList.contains('emoji')) target.replaceWith(target.alt);
  };
  // Load errors do not bubble: listen while they travel down.
  node.addEventListener('error', failed, true);
  return { destroy: () => node.removeEventListener('error', failed, true) };
}

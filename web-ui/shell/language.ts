// Language choice, phrase table completion and lookup, and the phrase text rules.

export type PhraseValue = string | { md: string };
export type PhraseTable = Record<string, PhraseValue>;

export const DEFAULT_LANGUAGE = 'en-US';
export const LANGUAGE_KEY = 'qelt-lang';

/** Table order matters: a prefix lookup takes the first table registered for it. */
export const TABLE_ORDER = ['de-DE', 'en-AR', 'en-US', 'es-ES', 'fr-FR', 'hi-IN', 'ru-RU', 'ru-RU-fallback', 'wa-GH', 'zh-CN'] as const;

export const OFFERED_LANGUAGES: ReadonlyArray<readonly [string, string]> = [
  ['en-US', 'English'], ['de-DE', 'Deutsch'], ['es-ES', 'Español'], ['fr-FR', 'Français'],
  ['hi-IN', 'हिन्दी'], ['ru-RU', 'Русский'], ['zh-CN', '中文'],
];

const RTL = new Set(['ar', 'he', 'fa', 'ur', 'ps', 'dv', 'syr', 'yi']);

export function primarySubtag(tag: string): string {
  return tag.split('-')[0].toLowerCase();
}

export function dirFor(tag: string): 'rtl' | 'ltr' {
  return RTL.has(primarySubtag(tag)) ? 'rtl' : 'ltr';
}

/** The stored choice if any, else the browser language when offered, else a sibling, else English. */
export function chooseLanguage(stored: string | null | undefined, browser: string | null | undefined): string {
  if (stored) return stored;
  const offered = OFFERED_LANGUAGES.map(([tag]) => tag);
  if (browser) {
    const exact = offered.find((tag) => tag.toLowerCase() === browser.toLowerCase());
    if (exact) return exact;
    const sibling = offered.find((tag) => primarySubtag(tag) === primarySubtag(browser));
    if (sibling) return sibling;
  }
  return DEFAULT_LANGUAGE;
}

export class Phrasebook {
  readonly #raw: Record<string, PhraseTable | undefined>;
  readonly #tables = new Map<string, PhraseTable>();
  readonly #prefixes = new Map<string, string>();

  /** `raw` names every table; one given as undefined is known but not loaded yet (see `provide`). */
  constructor(raw: Record<string, PhraseTable | undefined>) {
    this.#raw = { ...raw };
    const order = [...TABLE_ORDER.filter((tag) => tag in raw), ...Object.keys(raw).filter((tag) => !(TABLE_ORDER as readonly string[]).includes(tag))];
    for (const tag of order) {
      for (let prefix = tag; prefix.includes('-'); ) {
        prefix = prefix.slice(0, prefix.lastIndexOf('-'));
        if (!this.#prefixes.has(prefix)) this.#prefixes.set(prefix, tag);
      }
    }
  }

  /** The table a language tag reads: its own, else the first sharing its prefix, else English. */
  #resolve(tag: string): string {
    if (tag in this.#raw) return tag;
    return this.#prefixes.get(tag.slice(0, 2)) ?? DEFAULT_LANGUAGE;
  }

  /** The tables `tag`'s completed table is made of, English first. */
  sources(tag: string): string[] {
    const own = this.#resolve(tag);
    return [...new Set([DEFAULT_LANGUAGE, ...(`${own}-fallback` in this.#raw ? [`${own}-fallback`] : []), own])];
  }

  has(tag: string): boolean {
    return this.#raw[tag] !== undefined;
  }

  provide(tag: string, table: PhraseTable): void {
    this.#raw[tag] = table;
    this.#tables.clear();
  }

  table(tag: string): PhraseTable {
    const own = this.#resolve(tag);
    return own in this.#raw ? this.#completed(own) : {};
  }

  /** A table completed on first use: own texts, then its "-fallback" table's, then English. */
  #completed(tag: string): PhraseTable {
    let completed = this.#tables.get(tag);
    if (!completed) {
      const own = this.#raw[tag];
      completed = tag === DEFAULT_LANGUAGE ? { ...own } : { ...this.#raw[DEFAULT_LANGUAGE], ...this.#raw[`${tag}-fallback`], ...own };
      this.#tables.set(tag, completed);
    }
    return completed;
  }
}

/** Replaces "{name}" markers; unknown markers stay as they are. */
export function substitute(text: string, values: Record<string, string | number | bigint> = {}): string {
  return text.replace(/\{(\w+)\}/g, (marker, name: string) => (name in values ? String(values[name]) : marker));
}

function escapeHtml(text: string): string {
  return text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
}

function safeHref(address: string): string {
  return /^(https?:|mailto:|\/|#)/i.test(address) ? address : '#';
}

/**
 * The small Markdown of phrase texts. The text is escaped first and link targets are limited to
 * web, mail and in-app addresses: phrase files are data, not markup.
 */
export function phraseMarkdown(md: string): string {
  let html = escapeHtml(md);
  const rules: Array<[RegExp, string | ((...m: string[]) => string)]> = [
    [/^###### (.*)$/gm, '<h6>$1</h6>'], [/^##### (.*)$/gm, '<h5>$1</h5>'], [/^#### (.*)$/gm, '<h4>$1</h4>'],
    [/^### (.*)$/gm, '<h3>$1</h3>'], [/^## (.*)$/gm, '<h2>$1</h2>'], [/^# (.*)$/gm, '<h1>$1</h1>'],
    [/!\[([^\]]*)\]\(([^)\s]+) &quot;([^&]*)&quot;\)/g, (_, alt, src, title) => `<img src="${safeHref(src)}" alt="${alt}" title="${title}">`],
    [/(\*\*|__)(.+?)\1/g, '<strong>$2</strong>'],
    [/^[+*] (.*)$/gm, '<ul><li>$1</li></ul>'],
    [/\*([^*\n]+)\*/g, '<em>$1</em>'], [/\b_([^_\n]+)_\b/g, '<em>$1</em>'],
    [/\[([^\]]+)\]\(([^)\s]+)\)/g, (_, text, href) => `<a href="${safeHref(href)}">${text}</a>`],
    [/\[([^\]]+)\](?!\()/g, (_, text) => `<a href="${safeHref(text)}">${text}</a>`],
    [/`([^`]+)`/g, '<span class="highlight">$1</span>'],
  ];
  for (const [pattern, replacement] of rules) html = html.replace(pattern, replacement as string);
  return html;
}

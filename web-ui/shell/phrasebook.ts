// The current language and its phrase table. The choice lives in local storage as well as
// the "qelt-lang" cookie: the desktop app's custom scheme keeps no cookies, so without local
// storage the language would reset at every start there.
import { derived, get, writable } from 'svelte/store';
import { LANGUAGE_KEY, Phrasebook, chooseLanguage, dirFor, phraseMarkdown, substitute, type PhraseTable, type PhraseValue } from './language.ts';
import { readCookie, writeCookie } from './cookies.ts';
import enUS from './phrases/en-US.json';

// English completes every other table, so it comes with the page; the others load when chosen.
const LOADERS = import.meta.glob<PhraseTable>(['./phrases/*.json', '!./phrases/en-US.json'], { import: 'default' });
const tagOf = (path: string) => path.slice(path.lastIndexOf('/') + 1, -'.json'.length);

const phrasebook = new Phrasebook({ 'en-US': enUS, ...Object.fromEntries(Object.keys(LOADERS).map((path) => [tagOf(path), undefined])) });
const language = writable('en-US');
// Bumped when a table arrives, so a language applied before its table loaded shows it then.
const tablesLoaded = writable(0);
let initialized: Promise<void> | undefined;
let latestChoice = 0;

/** Loads the tables `tag` reads; a failure is logged and the page keeps what it has (English at worst). */
async function loadTables(tag: string): Promise<void> {
  const missing = phrasebook.sources(tag).filter((source) => !phrasebook.has(source));
  if (missing.length === 0) return;
  try {
    const tables = await Promise.all(missing.map((source) => LOADERS[`./phrases/${source}.json`]()));
    missing.forEach((source, i) => phrasebook.provide(source, tables[i]));
    tablesLoaded.update((n) => n + 1);
  } catch (err) {
    console.error('Failed to load phrases:', err);
  }
}

function storedLanguage(): string | null {
  try {
    const local = localStorage.getItem(LANGUAGE_KEY);
    if (local) return local;
  } catch {
    // Storage off: fall through to the cookie.
  }
  return readCookie(LANGUAGE_KEY);
}

function applyLanguage(tag: string): void {
  language.set(tag);
  if (typeof document === 'undefined') return;
  document.documentElement.lang = tag;
  document.documentElement.dir = dirFor(tag);
}

export const languageStore = {
  subscribe: language.subscribe,
  get current(): string {
    return get(language);
  },
  /** Stores the choice at once and shows it when its phrases have loaded. */
  async set(tag: string): Promise<void> {
    try {
      localStorage.setItem(LANGUAGE_KEY, tag);
    } catch {
      // The cookie below still carries it in a browser.
    }
    writeCookie(LANGUAGE_KEY, tag, { expires: new Date(Date.now() + 365 * 24 * 3600 * 1000) });
    const choice = ++latestChoice;
    await loadTables(tag);
    // A later choice made while this one loaded wins.
    if (choice === latestChoice) applyLanguage(tag);
  },
  /**
   * Runs once per page; a tag given here wins over the stored and browser choice. Resolves when
   * the language's phrases have loaded: mount after that, or the first frame shows English.
   */
  initialize(tag?: string): Promise<void> {
    if (!initialized) {
      const chosen = tag ?? chooseLanguage(storedLanguage(), typeof navigator === 'undefined' ? undefined : navigator.language);
      applyLanguage(chosen);
      initialized = loadTables(chosen);
    }
    return initialized;
  },
};

/** The current language's completed phrase table. */
export const phrasebookStore = derived([language, tablesLoaded], ([tag]) => phrasebook.table(tag));

function plain(value: PhraseValue | undefined, key: string): string {
  if (value === undefined) return key;
  return typeof value === 'string' ? value : value.md;
}

/** `$t('key', { name })`: the phrase as plain text with its markers filled in. */
export const t = derived(phrasebookStore, (table) => (key: string, values?: Record<string, string | number | bigint>) => substitute(plain(table[key], key), values));

/** `$tHtml('key')`: a Markdown phrase as HTML (plain phrases escaped). */
export const tHtml = derived(phrasebookStore, (table) => (key: string, values?: Record<string, string | number | bigint>) => {
  const value = table[key];
  return phraseMarkdown(substitute(plain(value, key), values));
});

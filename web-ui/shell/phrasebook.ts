// The current language and its phrase table. The choice lives in local storage as well as
// the "qelt-lang" cookie: the desktop app's custom scheme keeps no cookies, so without local
// storage the language would reset at every start there.
import { derived, get, writable } from 'svelte/store';
import { LANGUAGE_KEY, Phrasebook, chooseLanguage, dirFor, phraseMarkdown, substitute, type PhraseTable, type PhraseValue } from './language.ts';
import { readCookie, writeCookie } from './cookies.ts';
import deDE from './phrases/de-DE.json';
import enAR from './phrases/en-AR.json';
import enUS from './phrases/en-US.json';
import esES from './phrases/es-ES.json';
import frFR from './phrases/fr-FR.json';
import hiIN from './phrases/hi-IN.json';
import ruRU from './phrases/ru-RU.json';
import ruRUfallback from './phrases/ru-RU-fallback.json';
import waGH from './phrases/wa-GH.json';
import zhCN from './phrases/zh-CN.json';

export const RAW_TABLES: Record<string, PhraseTable> = {
  'de-DE': deDE, 'en-AR': enAR, 'en-US': enUS, 'es-ES': esES, 'fr-FR': frFR, 'hi-IN': hiIN, 'ru-RU': ruRU,
  'ru-RU-fallback': ruRUfallback, 'wa-GH': waGH, 'zh-CN': zhCN,
};

const phrasebook = new Phrasebook(RAW_TABLES);
const language = writable('en-US');
let initialized = false;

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
  set(tag: string): void {
    try {
      localStorage.setItem(LANGUAGE_KEY, tag);
    } catch {
      // The cookie below still carries it in a browser.
    }
    writeCookie(LANGUAGE_KEY, tag, { expires: new Date(Date.now() + 365 * 24 * 3600 * 1000) });
    applyLanguage(tag);
  },
  /** Runs once per page; a tag given here wins over the stored and browser choice. */
  initialize(tag?: string): void {
    if (initialized) return;
    initialized = true;
    applyLanguage(tag ?? chooseLanguage(storedLanguage(), typeof navigator === 'undefined' ? undefined : navigator.language));
  },
};

/** The current language's completed phrase table. */
export const phrasebookStore = derived(language, (tag) => phrasebook.table(tag));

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

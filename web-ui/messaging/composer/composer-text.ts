// What the composer decides from its text: how long the visible text is, whether it may be sent,
// which mention is being typed at the caret, how typed mentions look, and the links they become.

/** Visible characters a message may have; markup does not count. */
export const TEXT_LIMIT = 4000;
/** The counter shows above this many visible characters. */
export const COUNTER_FROM = 3000;

const ENTITIES: Record<string, string> = { amp: '&', lt: '<', gt: '>', quot: '"', apos: "'", nbsp: '\u00a0' };

/** The HTML with every tag removed and its character references read. */
export function visibleText(html: string): string {
  return html
    .replace(/<[^>]*>/g, '')
    .replace(/&(#x[0-9a-f]+|#\d+|[a-z]+);/gi, (whole, name: string) => {
      if (name[0] !== '#') return ENTITIES[name.toLowerCase()] ?? whole;
      const point = name[1] === 'x' || name[1] === 'X' ? Number.parseInt(name.slice(2), 16) : Number.parseInt(name.slice(1), 10);
      return point > 0 && point <= 0x10ffff ? String.fromCodePoint(point) : whole;
    });
}

export interface ComposerGauge {
  count: number;
  showCounter: boolean;
  overLimit: boolean;
}

/** The counter for a number of visible characters. */
export function gaugeOf(count: number): ComposerGauge {
  return { count, showCounter: count > COUNTER_FROM, overLimit: count > TEXT_LIMIT };
}

export function gauge(html: string): ComposerGauge {
  return gaugeOf(visibleText(html).length);
}

/** Characters of HTML the platform takes as a message's content, markup and mention links included. */
export const CONTENT_LIMIT = 2000;

/** What goes out for the composer's HTML: nothing for blank text, mentions made links. */
export function sentContent(html: string, doc: Document = document): string {
  return visibleText(html).trim() === '' ? '' : linkMentions(html, doc);
}

/** The platform would refuse it, however few characters show: sending it would only fail. */
export function tooLongToSend(html: string, doc: Document = document): boolean {
  return sentContent(html, doc).length > CONTENT_LIMIT;
}

/** Whether submitting does anything: some visible text besides spaces, or an attachment. */
export function hasContent(html: string, attachmentCount: number): boolean {
  return attachmentCount > 0 || visibleText(html).trim() !== '';
}

// ---- mentions ---------------------------------------------------------------------------------

export type MentionKind = 'user' | 'group' | 'game';
export type MentionTrigger = '@' | 'u/' | 'g/' | 'p/';

export const TRIGGER_KIND: Record<MentionTrigger, MentionKind> = { '@': 'user', 'u/': 'user', 'g/': 'group', 'p/': 'game' };

export interface TypedMention {
  trigger: MentionTrigger;
  kind: MentionKind;
  query: string;
  /** Characters from the trigger's start to the caret. */
  length: number;
}

/** Suggestions are asked for from this many characters after the trigger. */
export const MENTION_MIN_QUERY = 3;
/** How far back from the caret a trigger is looked for. */
export const MENTION_LOOKBACK = 20;

// A trigger starts the text or follows something that is not part of a word, so "menu/abc" and
// "me@home" are not mentions.
const AT_CARET = /(?:^|[^\w/@#])(@|[ugp]\/)(\w*)$/i;

/** The mention being typed right before the caret, if any. */
export function mentionAtCaret(textBeforeCaret: string): TypedMention | undefined {
  const tail = textBeforeCaret.slice(-MENTION_LOOKBACK);
  const match = AT_CARET.exec(tail);
  // A match that starts the cut text may be the end of a longer word just out of sight.
  if (!match || (match.index === 0 && tail.length < textBeforeCaret.length && /\w$/.test(textBeforeCaret.slice(0, -tail.length)))) return undefined;
  const trigger = match[1].toLowerCase() as MentionTrigger;
  return { trigger, kind: TRIGGER_KIND[trigger], query: match[2], length: match[1].length + match[2].length };
}

/** What picking a suggestion puts in place of the typed trigger and query. */
export function mentionInsert(trigger: MentionTrigger, name: string): string {
  return `${trigger}${name} `;
}

export type MentionLook = 'resolved' | 'incomplete' | 'hashtag';

export interface MentionSpan {
  from: number;
  to: number;
  look: MentionLook;
}

const TYPED = /(^|[^\w/@#])(@|[ugp]\/|#)(\w+)/gi;

/**
 * How each mention in a run of text looks while typing: a user mention is resolved when the name
 * is known or the caret is within 2 characters of its end (still being typed), else incomplete;
 * "#word" is a hashtag; group and game mentions look resolved. A name the suggestions found no
 * one for (`missing`) stays incomplete even under the caret. Offsets are within `text`.
 */
export function mentionSpans(text: string, knownUser: (name: string) => boolean, caret = -1, missing: (name: string) => boolean = () => false): MentionSpan[] {
  const spans: MentionSpan[] = [];
  for (const m of text.matchAll(TYPED)) {
    const [whole, before, sigil, name] = m;
    const from = m.index + before.length;
    const to = m.index + whole.length;
    const kind = sigil.toLowerCase();
    let look: MentionLook = 'resolved';
    if (kind === '#') look = 'hashtag';
    else if ((kind === '@' || kind === 'u/') && !knownUser(name) && (missing(name) || !(caret >= to - 2 && caret <= to))) look = 'incomplete';
    spans.push({ from, to, look });
  }
  return spans;
}

const MENTION_PATHS: Record<string, { path: (name: string) => string; kind: string }> = {
  '@': { path: (n) => `/@${n}`, kind: 'mention' },
  'u/': { path: (n) => `/@${n}`, kind: 'mention' },
  'g/': { path: (n) => `/g/${n}`, kind: 'groupMention' },
  'p/': { path: (n) => `/p/${n}`, kind: 'gameMention' },
};
const LINKABLE = /(^|[^\w/@#])(@|[ugp]\/)(\w+)/gi;

/**
 * The sent HTML with user, group and game mentions as in-app links, so the other side sees them
 * linked whatever renders the message. Text inside links and code is left alone.
 */
export function linkMentions(html: string, doc: Document = document): string {
  const template = doc.createElement('template');
  template.innerHTML = html;
  const walker = doc.createTreeWalker(template.content, 4 /* NodeFilter.SHOW_TEXT */);
  const texts: Text[] = [];
  for (let n = walker.nextNode(); n; n = walker.nextNode()) if (!n.parentElement?.closest('a, code, pre')) texts.push(n as Text);
  for (const node of texts) {
    const matches = [...node.data.matchAll(LINKABLE)];
    if (matches.length === 0) continue;
    const fragment = doc.createDocumentFragment();
    let at = 0;
    for (const m of matches) {
      const [whole, before, sigil, name] = m;
      const start = m.index + before.length;
      if (start > at) fragment.append(node.data.slice(at, start));
      const target = MENTION_PATHS[sigil.toLowerCase()];
      const a = doc.createElement('a');
      a.setAttribute('href', target.path(name));
      a.className = target.kind;
      a.textContent = `${sigil}${name}`;
      fragment.append(a);
      at = m.index + whole.length;
    }
    if (at < node.data.length) fragment.append(node.data.slice(at));
    node.replaceWith(fragment);
  }
  return template.innerHTML;
}

const MENTION_TEXT = /^(@|[ugp]\/)(\w+)$/i;

/**
 * Sanitised message HTML with the in-app targets of the mention links the composer wrote: the
 * sanitiser keeps only web links, so a mention arrives as a link without an address. The address
 * is made again from the link's own text, never taken from the message.
 */
export function restoreMentionLinks(safeHtml: string, doc: Document = document): string {
  if (!/class="(?:mention|groupMention|gameMention)"/.test(safeHtml)) return safeHtml;
  const template = doc.createElement('template');
  template.innerHTML = safeHtml;
  for (const a of template.content.querySelectorAll('a.mention, a.groupMention, a.gameMention')) {
    const match = MENTION_TEXT.exec(a.textContent ?? '');
    if (a.hasAttribute('href') || !match) continue;
    a.setAttribute('href', MENTION_PATHS[match[1].toLowerCase()].path(match[2]));
  }
  return template.innerHTML;
}

// ---- emoji shortcodes -------------------------------------------------------------------------

const SHORTCODE_AT_CARET = /(?:^|[^\w:]):([a-z0-9_+-]{2,})$/i;

/** The ":shortcode" being typed right before the caret (at least two letters after the colon). */
export function shortcodeAtCaret(textBeforeCaret: string): { query: string; length: number } | undefined {
  const match = SHORTCODE_AT_CARET.exec(textBeforeCaret.slice(-40));
  return match ? { query: match[1].toLowerCase(), length: match[1].length + 1 } : undefined;
}

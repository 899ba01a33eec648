// A post body after the sanitiser: web addresses become outside links, then @name, u/name,
// g/name, p/name and #name become links inside the app. Text inside links is left alone.

const LINK = /((?:https?|ftp):\/\/|www\.)([\w.-]+)(:\d{2,5})?([^\s"]*)/gi;
const MENTION = /(^|[^\w/@#])(@|u\/|g\/|p\/|#)(\w+)/g;

export interface BodyToken {
  text: string;
  href?: string;
  /** Class of an in-app link; outside links have none. */
  kind?: 'mention' | 'groupMention' | 'gameMention' | 'hashtag';
}

/** Splits text at web addresses: the target gets https when it has no scheme, the text drops scheme and port. */
export function linkTokens(text: string): BodyToken[] {
  const tokens: BodyToken[] = [];
  let at = 0;
  for (const m of text.matchAll(LINK)) {
    const [whole, lead, host, , rest] = m;
    if (m.index > at) tokens.push({ text: text.slice(at, m.index) });
    const hasScheme = lead.toLowerCase() !== 'www.';
    tokens.push({ text: `${hasScheme ? '' : lead}${host}${rest}`, href: hasScheme ? whole : `https://${whole}` });
    at = m.index + whole.length;
  }
  if (at < text.length) tokens.push({ text: text.slice(at) });
  return tokens;
}

const MENTION_TARGETS: Record<string, { path: (name: string) => string; kind: BodyToken['kind'] }> = {
  '@': { path: (n) => `/@${n}`, kind: 'mention' },
  'u/': { path: (n) => `/@${n}`, kind: 'mention' },
  'g/': { path: (n) => `/g/${n}`, kind: 'groupMention' },
  'p/': { path: (n) => `/p/${n}`, kind: 'gameMention' },
  '#': { path: (n) => `/tag/${n}`, kind: 'hashtag' },
};

export function mentionTokens(text: string): BodyToken[] {
  const tokens: BodyToken[] = [];
  let at = 0;
  for (const m of text.matchAll(MENTION)) {
    const [whole, before, sigil, name] = m;
    const start = m.index + before.length;
    if (start > at) tokens.push({ text: text.slice(at, start) });
    const target = MENTION_TARGETS[sigil.toLowerCase()];
    tokens.push({ text: `${sigil}${name}`, href: target.path(name), kind: target.kind });
    at = m.index + whole.length;
  }
  if (at < text.length) tokens.push({ text: text.slice(at) });
  return tokens;
}

function rewriteText(root: Node, split: (text: string) => BodyToken[]): void {
  const doc = root.ownerDocument ?? (root as Document);
  const walker = doc.createTreeWalker(root, 4 /* NodeFilter.SHOW_TEXT */);
  const texts: Text[] = [];
  for (let n = walker.nextNode(); n; n = walker.nextNode()) if (!n.parentElement?.closest('a')) texts.push(n as Text);
  for (const node of texts) {
    const tokens = split(node.data);
    if (tokens.length === 1 && tokens[0].href === undefined) continue;
    const fragment = doc.createDocumentFragment();
    for (const token of tokens) {
      if (token.href === undefined) {
        fragment.append(token.text);
        continue;
      }
      const a = doc.createElement('a');
      a.setAttribute('href', token.href);
      a.textContent = token.text;
      if (token.kind) a.className = token.kind;
      else {
        a.setAttribute('target', '_blank');
        a.setAttribute('rel', 'noopener noreferrer');
      }
      fragment.append(a);
    }
    node.replaceWith(fragment);
  }
}

/** Links and mentions in already sanitised markup. */
export function linkifyHtml(safeHtml: string, doc: Document = document): string {
  const template = doc.createElement('template');
  template.innerHTML = safeHtml;
  rewriteText(template.content, linkTokens);
  rewriteText(template.content, mentionTokens);
  return template.innerHTML;
}

/** Short bodies read in larger text. */
export function isBrief(text: string): boolean {
  return text.trim().length < 100;
}

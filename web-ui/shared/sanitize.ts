// The rich-text sanitiser for message and post HTML: DOMPurify held to a short allowlist.
// Links keep only web and mail addresses and always open outside the app (the host sends a
// new-window link of those schemes to the system browser and never navigates the page).
import createDOMPurify, { type Config, type DOMPurify } from 'dompurify';
import { SAFE_LINK } from './sanitize-links.ts';

const ALLOWED_TAGS = ['a', 'b', 'i', 'em', 'strong', 'p', 'br', 'span'];
const ALLOWED_ATTR = ['href', 'class', 'target', 'rel'];
// Dropped with everything inside them, not unwrapped into text.
const DROPPED_WITH_CONTENT = ['script', 'style', 'iframe', 'noscript', 'object', 'embed', 'template', 'title', 'textarea', 'svg', 'math', 'head'];

const CONFIG: Config = {
  ALLOWED_TAGS,
  ALLOWED_ATTR,
  ADD_FORBID_CONTENTS: DROPPED_WITH_CONTENT,
  ALLOWED_URI_REGEXP: SAFE_LINK,
  ALLOW_DATA_ATTR: false,
  ALLOW_ARIA_ATTR: false,
};

let purifier: DOMPurify | undefined;

function instance(): DOMPurify {
  if (purifier) return purifier;
  // Without a DOM the library hands input back untouched: refuse rather than pass it through.
  if (typeof window === 'undefined') throw new Error('The rich-text sanitiser needs a DOM');
  const made = createDOMPurify(window);
  if (!made.isSupported) throw new Error('The rich-text sanitiser needs a DOM');
  made.addHook('afterSanitizeAttributes', (node) => {
    if (node.nodeName !== 'A') return;
    if (node.hasAttribute('href')) {
      node.setAttribute('target', '_blank');
      node.setAttribute('rel', 'noopener noreferrer');
    } else {
      node.removeAttribute('target');
      node.removeAttribute('rel');
    }
  });
  purifier = made;
  return made;
}

/** Message or post HTML reduced to the allowed markup, as HTML text safe to insert. */
export function sanitizeHtml(html: string): string {
  return instance().sanitize(html, CONFIG);
}

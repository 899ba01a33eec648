import type { Plugin } from 'vite';

/** Placeholder the host swaps for a fresh nonce in every HTML response. */
export const NONCE_PLACEHOLDER = '__QELT_NONCE__';

// Opening tags of elements the content policy gates by nonce: scripts, inline styles
// and the stylesheet/preload links Vite writes for each chunk.
const GATED_TAG = /<(script|style|link)\b([^>]*?)\s*(\/?)>/gi;

/** Adds `nonce="__QELT_NONCE__"` to every script, style and link tag that lacks a nonce. */
export function addNonce(html: string, nonce = NONCE_PLACEHOLDER): string {
  return html.replace(GATED_TAG, (tag, name: string, attrs: string, selfClose: string) => {
    if (/\snonce\s*=/i.test(attrs)) return tag;
    return `<${name}${attrs} nonce="${nonce}"${selfClose ? ' /' : ''}>`;
  });
}

/** Runs after Vite has injected its own tags so the emitted ones are covered too. */
export function noncePlugin(nonce = NONCE_PLACEHOLDER): Plugin {
  return {
    name: 'qelt-nonce',
    enforce: 'post',
    transformIndexHtml: {
      order: 'post',
      handler: (html) => addNonce(html, nonce),
    },
  };
}

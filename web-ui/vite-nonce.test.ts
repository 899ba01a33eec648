import { describe, expect, it } from 'vitest';
import { addNonce } from './vite-nonce.ts';

describe('addNonce', () => {
  it.each([
    ['module script', '<script type="module" crossorigin src="/assets/a.js"></script>',
      '<script type="module" crossorigin src="/assets/a.js" nonce="__QELT_NONCE__"></script>'],
    ['inline style', '<style>a{}</style>', '<style nonce="__QELT_NONCE__">a{}</style>'],
    ['stylesheet link', '<link rel="stylesheet" crossorigin href="/assets/a.css">',
      '<link rel="stylesheet" crossorigin href="/assets/a.css" nonce="__QELT_NONCE__">'],
    ['self-closing preload', '<link rel="modulepreload" href="/a.js" />', '<link rel="modulepreload" href="/a.js" nonce="__QELT_NONCE__" />'],
    ['existing nonce kept', '<script nonce="x" src="/a.js"></script>', '<script nonce="x" src="/a.js"></script>'],
    ['other tags untouched', '<div id="app"></div><meta charset="UTF-8" />', '<div id="app"></div><meta charset="UTF-8" />'],
    ['not fooled by prefixes', '<scripts></scripts><stylesheet>', '<scripts></scripts><stylesheet>'],
  ])('%s', (_, html, want) => {
    expect(addNonce(html)).toBe(want);
  });
});

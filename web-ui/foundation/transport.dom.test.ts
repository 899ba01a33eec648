import { afterEach, beforeEach, expect, it } from 'vitest';
import { getPlatformConfig, getSessionId, resetTransport, setCookie } from './transport.ts';

// The browser defaults against a real cookie jar.
beforeEach(() => resetTransport());
afterEach(() => {
  for (const name of ['sessionId', 'qelt-lang']) document.cookie = `${name}=;expires=Thu, 01 Jan 1970 00:00:00 GMT;path=/`;
});

it('runs as a page and keeps the session in the sessionId cookie', () => {
  expect(getPlatformConfig().browser).toBe(true);
  expect(getSessionId()).toBe('');
  setCookie('qelt-lang', 'de', 365);
  setCookie('sessionId', 'abc', 30);
  expect(getSessionId()).toBe('abc');
  expect(getPlatformConfig().cookies.get('qelt-lang')).toBe('de');
  setCookie('sessionId', '', 0);
  expect(getSessionId()).toBe('');
});

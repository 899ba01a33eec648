// Display settings and language stores against the page's storage and cookies.
import { beforeEach, describe, expect, it, vi } from 'vitest';

beforeEach(() => {
  localStorage.clear();
  for (const c of document.cookie.split(';')) document.cookie = `${c.split('=')[0].trim()}=; max-age=0; path=/`;
  vi.resetModules();
});

describe('themeStore', () => {
  it('moves cosmic to twilight and back to dark, storing and applying each step', async () => {
    const { themeStore } = await import('./theme.svelte.ts');
    themeStore.initialize();
    expect([themeStore.current, themeStore.mode]).toEqual(['default', 'auto']);
    themeStore.set('cosmic');
    expect([themeStore.mode, localStorage.getItem('mode'), document.documentElement.dataset.mode]).toEqual(['twilight', 'twilight', 'twilight']);
    themeStore.set('nord');
    expect([themeStore.mode, localStorage.getItem('theme'), document.documentElement.dataset.theme]).toEqual(['dark', 'nord', 'nord']);
    expect(document.cookie).toContain('theme=nord');
  });

  it('reads local storage before the cookie and stores abyss back as void', async () => {
    document.cookie = 'theme=forest; path=/';
    document.cookie = 'postLayout=wide; path=/';
    localStorage.setItem('theme', 'abyss');
    const { themeStore } = await import('./theme.svelte.ts');
    themeStore.initialize();
    expect([themeStore.current, themeStore.postLayout, localStorage.getItem('theme')]).toEqual(['void', 'wide', 'void']);
    expect(document.documentElement.dataset.postLayout).toBe('wide');
  });

  it('previews without storing', async () => {
    const { themeStore } = await import('./theme.svelte.ts');
    themeStore.initialize();
    themeStore.previewReduceAnimation(true);
    expect([document.documentElement.dataset.reduceAnimation, localStorage.getItem('reduceAnimation')]).toEqual(['true', 'false']);
  });

  it.each([
    ['nothing stored, the desktop asks for less motion', null, true, true],
    ['nothing stored, no preference', null, false, false],
    ['the user chose motion', 'false', true, false],
    ['the user chose less motion', 'true', false, true],
  ])('defaults Reduce Animation to the system preference: %s', async (_, stored, systemReduces, want) => {
    if (stored !== null) localStorage.setItem('reduceAnimation', stored);
    vi.stubGlobal('matchMedia', (query: string) => ({ matches: query === '(prefers-reduced-motion: reduce)' && systemReduces, addEventListener: () => {} }));
    try {
      const { themeStore } = await import('./theme.svelte.ts');
      themeStore.initialize();
      expect([themeStore.reduceAnimation, document.documentElement.dataset.reduceAnimation]).toEqual([want, String(want)]);
    } finally {
      vi.unstubAllGlobals();
    }
  });

  it('keeps the notification style to its two values', async () => {
    localStorage.setItem('qelt-notification-style', 'loud');
    const { notificationStyleStore } = await import('./theme.svelte.ts');
    expect(notificationStyleStore.style).toBe('os');
    notificationStyleStore.setStyle('themed');
    expect(localStorage.getItem('qelt-notification-style')).toBe('themed');
  });
});

describe('languageStore', () => {
  it('prefers local storage, which the desktop keeps when cookies are dropped', async () => {
    document.cookie = 'qelt-lang=fr-FR; path=/';
    localStorage.setItem('qelt-lang', 'ru-RU');
    const { languageStore, t } = await import('./phrasebook.ts');
    await languageStore.initialize();
    expect([languageStore.current, document.documentElement.lang, document.documentElement.dir]).toEqual(['ru-RU', 'ru-RU', 'ltr']);
    const { get } = await import('svelte/store');
    expect(get(t)('navSettings')).toBe('Настройки');
    const switched = languageStore.set('zh-CN');
    expect([localStorage.getItem('qelt-lang'), decodeURIComponent(document.cookie)]).toEqual(['zh-CN', expect.stringContaining('qelt-lang=zh-CN')]);
    // Shown only once its phrases are in: never a moment of English in between.
    expect(languageStore.current).toBe('ru-RU');
    await switched;
    expect(get(t)('profilePopoverLevel', { level: 3 })).toBe('等级 3');
  });
});

// Look and feel on the real app, in one launch: a first start that says what to do, keyboard-only
// sign-in, the sidebar and both popovers by keyboard, and a readability sweep (axe-core plus the
// contrast of every text against the pixels behind it) over every theme picked from a light and
// from a dark mode, on the settings page, the sign-in view and the notifications popover.
// Screenshots land in e2e/logs/look-screens/ for a person to look at.
import { mkdir } from 'node:fs/promises';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { repoRoot, startEnvironment, type Desktop, type Environment } from '../harness/desktop.ts';
import { axeFindings, lowContrastTexts, saveScreenshot } from '../harness/readability.ts';
import { click, latestCode, signedInAs, until } from '../harness/signin.ts';

const THEMES = ['default', 'blackout', 'nord', 'cyberpunk', 'forest', 'winter', 'pushpop', 'gilded', 'arcane', 'cosmic', 'void', 'goth'];
const SHOTS = join(repoRoot, 'e2e', 'logs', 'look-screens');
const timeout = 240_000;

let env: Environment;
let app: Desktop;

beforeAll(async () => {
  await mkdir(SHOTS, { recursive: true });
  env = await startEnvironment('look');
  app = await env.launch();
});
afterAll(async () => {
  await app?.quit();
  await env?.close();
});

const shoot = (name: string) => saveScreenshot(app, join(SHOTS, `${name}.png`));
const press = (...keys: string[]) => app.browser.keys(keys);
/** Types `text` into whatever has the focus, key by key, as a keyboard would. */
async function typeText(text: string) {
  const focused = await app.browser.getActiveElement();
  await app.browser.elementSendKeys((focused as unknown as Record<string, string>)['element-6066-11e4-a52e-4f735466cecf'], text);
}
const navItem = (label: string) =>
  `//nav[contains(@class, "sidebar")]//button[contains(@class, "nav-item")][.//*[contains(@class, "nav-label") and normalize-space() = "${label}"]]`;

/** Two frames after the last change, so what is on screen is what the page holds. */
const settled = () => app.evaluate(() => new Promise<boolean>((done) => requestAnimationFrame(() => requestAnimationFrame(() => done(true)))));

/** Clicks a sidebar entry and moves the pointer off the sidebar, which folds it away again. */
async function clickNav(selector: string) {
  await click(app, selector);
  await app.browser.action('pointer').move({ x: 900, y: 600 }).perform();
  await until(app, 'the sidebar folded', () => !document.querySelector('.sidebar-wrapper')?.classList.contains('expanded'));
}

async function openSettings() {
  await clickNav(navItem('Settings'));
  await until(app, 'the settings page', () => document.querySelector('.settings-view') !== null);
}

/** Picks `theme` on the settings page, as a user would; the page changes at once, without a reload. */
async function pickTheme(theme: string) {
  await click(app, `.theme-card[data-theme-choice="${theme}"]`);
  await until(app, `theme ${theme}`, (t: string) => document.documentElement.dataset.theme === t, theme);
  await settled();
}

/** Starts from nord in `mode` ("Light" or "Dark"): the stored mode every later theme is picked from. */
async function startFromMode(mode: 'Light' | 'Dark') {
  await openSettings();
  await pickTheme('nord');
  await click(app, `//section[contains(@class, "settings-section")]//div[contains(@class, "choices")]/button[normalize-space() = "${mode}"]`);
  await until(app, `mode ${mode}`, (m: string) => localStorage.getItem('mode') === m, mode.toLowerCase());
}

/** axe findings and low-contrast texts inside `selector`, labelled for the failure message. */
async function readability(selector: string) {
  const axe = await axeFindings(app, selector);
  const contrast = await lowContrastTexts(app, selector);
  return { axe, contrast };
}

const activeElement = () =>
  app.evaluate(() => {
    const el = document.activeElement as HTMLElement | null;
    return { tag: el?.tagName.toLowerCase(), text: el?.textContent?.trim() ?? '', classes: el?.className ?? '', autocomplete: el?.getAttribute('autocomplete') ?? '' };
  });

describe.sequential('signed out', () => {
  it('tells a first-time user what the app is and offers Sign in and Create account', { timeout }, async () => {
    await until(app, 'the first-start welcome', () => document.querySelector('.first-start') !== null);
    const welcome = await app.evaluate(() => ({
      title: document.querySelector('.first-start h2')?.textContent,
      entries: [...document.querySelectorAll('.first-start button')].map((b) => b.textContent?.trim()),
      mode: document.documentElement.dataset.mode,
    }));
    expect(welcome).toEqual({ title: 'Welcome to QELT', entries: ['Sign in', 'Create account'], mode: 'dark' });
    await shoot('first-start');
    expect(await readability('.desktop-wrapper')).toEqual({ axe: [], contrast: [] });

    await click(app, '//section[contains(@class, "first-start")]//button[normalize-space() = "Create account"]');
    await until(app, 'the registration form', () => document.querySelector('.sign-in [role=tab][aria-selected=true]')?.textContent?.trim() === 'Create Account');
  });

  it('keeps the sign-in view readable in every theme, picked from a light mode', { timeout }, async () => {
    await startFromMode('Light');
    const failures: Record<string, unknown> = {};
    for (const theme of THEMES) {
      await openSettings();
      await pickTheme(theme);
      await clickNav(navItem('Sign In'));
      await until(app, 'the sign-in view', () => document.activeElement?.getAttribute('type') === 'email');
      // A half-typed address shows its hint only after the field is left; then in the error colour.
      await typeText('ann@');
      await press('Tab');
      await until(app, 'the invalid hint', () => document.querySelector('.sign-in .field.invalid') !== null);
      if (theme === 'nord' || theme === 'default') await shoot(`sign-in-${theme}`);
      const found = await readability('.sign-in');
      if (found.axe.length || found.contrast.length) failures[theme] = found;
    }
    expect(failures).toEqual({});
  });

  it('signs in with the keyboard alone: focus follows each step', { timeout }, async () => {
    await clickNav(navItem('Hot'));
    await app.evaluate(() => {
      document.body.tabIndex = -1;
      document.body.focus();
      document.body.removeAttribute('tabindex');
    });
    // Tab from the top of the page to the welcome's "Sign in".
    for (let i = 0; i < 40; i++) {
      await press('Tab');
      const at = await activeElement();
      if (at.text === 'Sign in' && at.tag === 'button') break;
    }
    expect((await activeElement()).text).toBe('Sign in');
    await press('Enter');
    await until(app, 'the e-mail field focused', () => document.activeElement?.getAttribute('type') === 'email');
    await typeText('ann@demo.test');
    await press('Enter');
    await until(app, 'the code field focused', () => document.activeElement?.getAttribute('autocomplete') === 'one-time-code');
    await typeText(await latestCode(env.platformUrl, 'ann@demo.test'));
    await press('Enter');
    expect(await signedInAs(app, 'ann')).toBe('@ann');
  });
});

describe.sequential('signed in', () => {
  it('reaches every sidebar item by Tab, each with its label shown and in its name', { timeout }, async () => {
    await until(app, 'the groups in the sidebar', () => document.querySelectorAll('.sidebar .nav-item.group').length > 0);
    const all = await app.evaluate(() => [...document.querySelectorAll('.sidebar button')].length);
    // Start from the top of the page: Tab after a blur would go on from the last focused control.
    await app.evaluate(() => {
      document.body.tabIndex = -1;
      document.body.focus();
      document.body.removeAttribute('tabindex');
    });
    const reached: { name: string; label: string; expanded: boolean }[] = [];
    for (let i = 0; i < all + 2; i++) {
      await press('Tab');
      const at = await app.evaluate(() => {
        const el = document.activeElement as HTMLElement | null;
        if (!el?.closest('.sidebar')) return null;
        return {
          name: (el.getAttribute('aria-label') ?? el.textContent ?? '').replace(/\s+/g, ' ').trim(),
          label: el.querySelector('.nav-label')?.textContent?.replace(/\s+/g, ' ').trim() ?? '',
          expanded: document.querySelector('.sidebar-wrapper')?.classList.contains('expanded') ?? false,
        };
      });
      if (!at) {
        if (reached.length) break;
        continue;
      }
      reached.push(at);
    }
    expect(reached).toHaveLength(all);
    for (const item of reached) {
      expect(item.label, JSON.stringify(item)).not.toBe('');
      expect(item.name).toContain(item.label);
      expect(item.expanded).toBe(true);
    }
    expect(reached.map((r) => r.label)).toEqual(expect.arrayContaining(['Hot', 'Play', 'Messages', 'Shop', 'Notifications', 'Settings']));
    // Focus gone from the sidebar: it folds away again.
    await until(app, 'the sidebar folded', () => !document.querySelector('.sidebar-wrapper')?.classList.contains('expanded'));
  });

  it('opens and closes both popovers with Enter and Escape, focus going in and back', { timeout }, async () => {
    for (const [button, popover] of [['.sidebar .bell', '.notifications-popover'], ['.sidebar .user-button', '.profile-popover']]) {
      await app.evaluate((s: string) => (document.querySelector(s) as HTMLElement).focus(), button);
      await press('Enter');
      await until(app, `${popover} holding the focus`, (p: string) => document.querySelector(p)?.contains(document.activeElement) ?? false, popover);
      await press('Tab');
      await press('Tab');
      expect(await app.evaluate((p: string) => document.querySelector(p)?.contains(document.activeElement), popover)).toBe(true);
      await press('Escape');
      await until(app, `${popover} closed`, (p: string) => document.querySelector(p) === null, popover);
      expect(await app.evaluate((s: string) => document.activeElement === document.querySelector(s), button)).toBe(true);
    }
  });

  it('keeps the settings page readable in every theme, picked from a light and from a dark mode', { timeout }, async () => {
    const failures: Record<string, unknown> = {};
    for (const mode of ['Light', 'Dark'] as const) {
      await startFromMode(mode);
      for (const theme of THEMES) {
        await pickTheme(theme);
        if (['nord', 'winter', 'cyberpunk'].includes(theme)) await shoot(`settings-${theme}-from-${mode.toLowerCase()}`);
        const found = await readability('.desktop-wrapper');
        if (found.axe.length || found.contrast.length) failures[`${theme} from ${mode}`] = found;
      }
    }
    expect(failures).toEqual({});
  });

  it('shows unread notifications on the bell and keeps the popover readable in every theme', { timeout }, async () => {
    await fetch(`${env.platformUrl}/dev/act`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ as: 'ann', notify: { title: 'Weekly bonus', body: 'You kept a seven-day streak.', points: 1234 } }),
    });
    await until(app, 'the count on the bell', () => Number(document.querySelector('.sidebar .bell .count')?.textContent) > 0);
    await startFromMode('Light');
    const failures: Record<string, unknown> = {};
    for (const theme of THEMES) {
      await openSettings();
      await pickTheme(theme);
      await clickNav('.sidebar .bell');
      await until(app, 'the popover list', () => document.querySelector('.notifications-popover li') !== null);
      await settled();
      if (theme === 'nord' || theme === 'cyberpunk') await shoot(`notifications-popover-${theme}`);
      const found = await readability('.notifications-popover');
      if (found.axe.length || found.contrast.length) failures[theme] = found;
      await press('Escape');
      await until(app, 'the popover closed', () => document.querySelector('.notifications-popover') === null);
    }
    expect(failures).toEqual({});

    // The popover leads to the full page, and the bell shows where the user is.
    await clickNav('.sidebar .bell');
    await click(app, '.notifications-popover .see-all');
    await until(app, 'the notifications page', () => document.querySelector('.notifications-view li') !== null);
    expect(await app.evaluate(() => document.querySelector('.sidebar .bell')?.getAttribute('aria-current'))).toBe('page');
    await shoot('notifications-page-goth');
    expect(await readability('.notifications-view')).toEqual({ axe: [], contrast: [] });
  });

  it('edits shortcuts with keys shown as keys, refuses a chord in use and resets all at once', { timeout }, async () => {
    await openSettings();
    const row = (action: string) => `button.chord-button[data-action="${action}"]`;
    await app.evaluate((s: string) => document.querySelector(s)?.scrollIntoView({ block: 'nearest' }), row('chat.editLast'));
    // Arrows show as arrows, read out by name.
    expect(await app.evaluate((s: string) => document.querySelector(s)?.textContent?.replace(/\s+/g, ' ').trim(), row('chat.editLast'))).toBe('↑Up arrow');

    await click(app, row('feed.like'));
    await press('j');
    await until(app, 'the conflict named', () => document.querySelector('.conflict')?.textContent?.includes('Next post') ?? false);
    await press('x');
    await until(app, 'the new chord', (s: string) => document.querySelector(s)?.textContent?.trim() === 'X', row('feed.like'));
    // Only the view scrolls: the window's root (and its title bar) stays put.
    expect(await app.evaluate(() => [document.scrollingElement?.scrollTop, document.scrollingElement?.scrollHeight === innerHeight])).toEqual([0, true]);
    await shoot('settings-shortcuts');
    expect(await readability('.settings-view')).toEqual({ axe: [], contrast: [] });
    await click(app, 'button.reset-all');
    await until(app, 'the default chord back', (s: string) => document.querySelector(s)?.textContent?.trim() === 'L', row('feed.like'));
    expect(await app.evaluate(() => (document.querySelector('button.reset-all') as HTMLButtonElement).disabled)).toBe(true);
  });

  it('shows the way back while adding an account', { timeout }, async () => {
    await clickNav('.sidebar .user-button');
    await click(app, '.profile-popover .add-account');
    await until(app, 'the sign-in view for another account', () => document.querySelector('.sign-in .adding') !== null);
    await shoot('add-account');
    await click(app, '//div[contains(@class, "adding")]//button[normalize-space() = "Back to @ann"]');
    expect(await signedInAs(app, 'ann')).toBe('@ann');
  });
});

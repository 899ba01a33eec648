// The app shell on the real desktop app: every route the sidebar and the profile popover lead to,
// and the language, theme and current path kept across a restart on the same data folder.
import { afterAll, beforeAll, expect, it } from 'vitest';
import { startEnvironment, type Desktop, type Environment } from '../harness/desktop.ts';
import { click, sidebarGroups, signedInAs, signIn, until } from '../harness/signin.ts';

let env: Environment;
let dataDir: string;

beforeAll(async () => {
  env = await startEnvironment('appshell');
  dataDir = env.newDataDir();
});
afterAll(async () => env?.close());

const timeout = 120_000;

/** The sidebar entry whose label reads `label`. */
const navItem = (label: string) =>
  `//nav[contains(@class, "sidebar")]//button[contains(@class, "nav-item")][.//*[contains(@class, "nav-label") and normalize-space() = "${label}"]]`;

/** What the main area shows: the stored path, the view and its heading, and the active sidebar entries. */
const shown = (app: Desktop) =>
  app.evaluate(() => {
    const view = document.querySelector('.main-content [data-view], .main-content .settings-view');
    return {
      path: localStorage.getItem('currentPath'),
      view: view?.classList.contains('settings-view') ? 'settings' : (view as HTMLElement | null)?.dataset.view,
      title: view?.querySelector('h1')?.textContent?.trim(),
      active: [...document.querySelectorAll('.sidebar .nav-item.active .nav-label')].map((label) => label.textContent?.trim()),
    };
  });

async function expectShown(app: Desktop, want: { path: string; view: string; title: string; active?: string[] }) {
  await until(app, `the ${want.view} view`, (path: string) => localStorage.getItem('currentPath') === path, want.path);
  await until(app, `the ${want.view} view's heading`, (title: string) => document.querySelector('.main-content h1')?.textContent?.trim() === title, want.title);
  expect(await shown(app)).toEqual({ active: [], ...want });
}

it('reaches every route from the sidebar and the profile popover', { timeout }, async () => {
  const app = await env.launch({ dataDir });
  try {
    await signIn(app, env.platformUrl, 'ann@demo.test');
    expect(await signedInAs(app, 'ann')).toBe('@ann');
    expect(await sidebarGroups(app, (names) => names.includes('Quadrex Club'))).toContain('Quadrex Club');

    for (const [label, path, view, title] of [
      ['Hot', '/hot', 'hot', 'Hot'],
      ['Play', '/play', 'play', 'Play'],
      ['Messages', '/messages', 'messages', 'Messages'],
      ['Quadrex Club', '/g/quadrex_club', 'group', 'Quadrex Club'],
      ['Shop', '/shop', 'shop', 'Shop'],
      ['Settings', '/settings', 'settings', 'Settings'],
    ]) {
      await click(app, navItem(label));
      await expectShown(app, { path, view, title, active: [label] });
    }

    // The popover's own entries navigate inside the app too.
    for (const [label, path, view, title, active] of [
      ['Profile', '/profile', 'profile', 'Ann Avery', []],
      ['Shop', '/shop', 'shop', 'Shop', ['Shop']],
    ] as const) {
      await click(app, '.user-button');
      await click(app, `//div[contains(@class, "profile-popover")]//div[contains(@class, "actions")]/button[normalize-space() = "${label}"]`);
      await expectShown(app, { path, view, title, active: [...active] });
    }
    expect(await app.browser.getUrl()).toMatch(/^app:\/\/localhost\/index\.html/);
  } finally {
    await app.quit();
  }
});

it('switches language and theme at once, and keeps them and the path across a restart', { timeout }, async () => {
  const look = (app: Desktop) =>
    app.evaluate(() => ({
      lang: document.documentElement.lang,
      theme: document.documentElement.dataset.theme,
      background: getComputedStyle(document.querySelector('.desktop-wrapper')!).backgroundColor,
      settingsTitle: document.querySelector('.settings-view h1')?.textContent,
      hotLabel: document.querySelector('.sidebar .nav-item .nav-label')?.textContent,
    }));
  const german = { lang: 'de-DE', theme: 'nord', settingsTitle: 'Einstellungen', hotLabel: 'Angesagt' };
  let switched: Awaited<ReturnType<typeof look>>;

  let app = await env.launch({ dataDir });
  try {
    await click(app, navItem('Settings'));
    await expectShown(app, { path: '/settings', view: 'settings', title: 'Settings', active: ['Settings'] });
    const before = await look(app);
    expect(before).toMatchObject({ lang: 'en-US', settingsTitle: 'Settings', hotLabel: 'Hot' });
    expect(before.theme).not.toBe('nord');

    await (await app.browser.$('select.language-picker')).selectByAttribute('value', 'de-DE');
    await click(app, '[data-theme-choice="nord"]');
    // No reload, no restart: both show at once.
    await until(app, 'the German nord look', () => document.documentElement.lang === 'de-DE' && document.documentElement.dataset.theme === 'nord');
    switched = await look(app);
    expect(switched).toMatchObject(german);
    // The theme's colours, not only its attribute (nord follows the system's light or dark here).
    expect(switched.background).not.toBe(before.background);
  } finally {
    await app.quit();
  }

  app = await env.launch({ dataDir });
  try {
    await expectShown(app, { path: '/settings', view: 'settings', title: 'Einstellungen', active: ['Einstellungen'] });
    expect(await look(app)).toEqual(switched);
  } finally {
    await app.quit();
  }
});

// "Pop out chat" on the real app: the chat opens in a small window of its own that shows only the
// chat, beside the main window; closing it leaves the main window as it was. Screenshots of the
// popped-out chat in a light and a dark theme land in e2e/logs/popout-screens/.
import { mkdir } from 'node:fs/promises';
import { join } from 'node:path';
import { afterAll, beforeAll, expect, it } from 'vitest';
import { repoRoot, startEnvironment, type Desktop, type Environment } from '../harness/desktop.ts';
import { eventually } from '../harness/observe.ts';
import { axeFindings, LOOK_THEMES, reloadInTheme, saveScreenshot } from '../harness/readability.ts';
import { click, signedInAs, signIn, until } from '../harness/signin.ts';

const SHOTS = join(repoRoot, 'e2e', 'logs', 'popout-screens');
const timeout = 120_000;
const pause = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

let env: Environment;
let app: Desktop;

beforeAll(async () => {
  await mkdir(SHOTS, { recursive: true });
  env = await startEnvironment('popout');
  app = await env.launch();
  await signIn(app, env.platformUrl, 'ann@demo.test');
  expect(await signedInAs(app, 'ann')).toBe('@ann');
});
afterAll(async () => {
  await app?.quit();
  await env?.close();
});

it('pops a chat out into its own window with only the chat; closing it leaves the main window alone', { timeout }, async () => {
  await click(app, '//nav[contains(@class,"sidebar")]//button[.//*[normalize-space()="Messages"]]');
  await click(app, '//button[contains(@class,"chat-row")][.//*[normalize-space()="bob"]]');
  await until(app, 'the chat', () => document.querySelectorAll('.message').length > 0);
  const chatId = await app.evaluate(() => localStorage.getItem('currentPath')!.split('/').pop()!);
  const main = await app.browser.getWindowHandle();

  await click(app, '//button[@aria-label="Pop out chat"]');
  const popout = await eventually(
    async () => (await app.browser.getWindowHandles()).find((handle) => handle !== main),
    (handle) => handle !== undefined,
  );
  expect(popout, 'WebDriver does not list the popped-out window').toBeDefined();
  await app.browser.switchToWindow(popout!);
  const shown = await until(app, 'the popped-out chat', () => {
    const name = document.querySelector('.chat-view .chat-name')?.textContent;
    return name && document.querySelectorAll('.message').length > 0
      ? { name, path: location.pathname + location.search, sidebar: document.querySelector('nav.sidebar') !== null,
          popOut: document.querySelector('button[aria-label="Pop out chat"]') !== null, width: innerWidth, height: innerHeight }
      : null;
  });
  expect(shown).toMatchObject({ name: 'bob', path: `/messages/${chatId}?mode=popout`, sidebar: false, popOut: false });
  expect(shown!.width).toBeLessThanOrEqual(400);
  // The main window's place to return to is its own.
  expect(await app.evaluate(() => localStorage.getItem('currentPath'))).toBe(`/messages/${chatId}`);

  for (const [theme, mode] of LOOK_THEMES) {
    await reloadInTheme(app, theme, mode);
    await pause(1000);  // the reload starts after the call returns
    await until(app, 'the chat again', () => document.querySelectorAll('.message').length > 0);
    expect(await axeFindings(app)).toEqual([]);
    await saveScreenshot(app, join(SHOTS, `popout-${theme}-${mode}.png`));
  }

  await app.browser.closeWindow();
  await app.browser.switchToWindow(main);
  expect(await eventually(() => app.browser.getWindowHandles(), (handles) => handles.length === 1)).toEqual([main]);
  expect(await app.evaluate(() => document.querySelector('.chat-view .chat-name')?.textContent)).toBe('bob');
  expect(await app.evaluate(() => document.querySelector('nav.sidebar') !== null)).toBe(true);

  // The header's new button, in the main window.
  for (const [theme, mode] of LOOK_THEMES) {
    await reloadInTheme(app, theme, mode);
    await pause(1000);
    await until(app, 'the chat in the main window', () =>
      document.querySelector('button[aria-label="Pop out chat"]') !== null && document.querySelectorAll('.message').length > 0);
    expect(await axeFindings(app, '.chat-header')).toEqual([]);
    await saveScreenshot(app, join(SHOTS, `main-${theme}-${mode}.png`));
  }
});

// The shell in Chromium against dev-platform: first start, every sidebar route, and display
// settings, language and the current path surviving a reload.
import { afterAll, beforeAll, expect, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { launchChromium, startPlatform, type Platform } from './harness.ts';

let platform: Platform;
let browser: Browser;
let page: Page;
const errors: string[] = [];
const logs: string[] = [];

beforeAll(async () => {
  platform = await startPlatform();
  browser = await launchChromium();
  page = await (await browser.newContext({ viewport: { width: 1280, height: 800 }, locale: 'en-US' })).newPage();
  page.on('pageerror', (err) => errors.push(err.message));
  page.on('console', (msg) => logs.push(msg.text()));
}, 90_000);

afterAll(async () => {
  await browser?.close();
  await platform?.stop();
});

const view = () => page.locator('.main-content-area [data-view], .main-content-area .settings-view').first();

it('shows the hot feed on a first start', async () => {
  await page.goto(`${platform.url}/`);
  await page.locator('.desktop-wrapper').waitFor();
  await expect.poll(() => view().getAttribute('data-view')).toBe('hot');
  expect(await view().locator('h1').first().textContent()).toBe('Hot');
  expect(await page.evaluate(() => document.documentElement.dataset.theme)).toBe('default');
  expect(logs).toContain('App mounted successfully');
  for (const selector of ['.sidebar-wrapper .sidebar', '.desktop-app .titlebar', '.desktop-app .main-content-area', 'canvas.interactive-particles']) {
    expect(await page.locator(selector).count(), selector).toBe(1);
  }
});

it.each([
  ['Play', 'play'], ['Shop', 'shop'], ['Sign In', 'login'], ['Hot', 'hot'],
])('reaches %s from the sidebar', async (label, want) => {
  await page.locator('.sidebar .nav-item', { hasText: label }).first().click();
  await expect.poll(() => view().getAttribute('data-view')).toBe(want);
});

it('keeps theme, language and the current path across a reload', async () => {
  await page.locator('.sidebar .nav-item', { hasText: 'Settings' }).click();
  await page.locator('.settings-view').waitFor();
  await page.locator('[data-theme-choice="cosmic"]').click();
  expect(await page.evaluate(() => [document.documentElement.dataset.theme, document.documentElement.dataset.mode])).toEqual(['cosmic', 'twilight']);
  await page.locator('.language-picker').selectOption('de-DE');
  await expect.poll(() => page.locator('.settings-view h1').textContent()).toBe('Einstellungen');

  await page.reload();
  await page.locator('.settings-view').waitFor();
  expect(await page.locator('.settings-view h1').textContent()).toBe('Einstellungen');
  expect(await page.evaluate(() => [document.documentElement.dataset.theme, document.documentElement.dataset.mode, document.documentElement.lang])).toEqual(['cosmic', 'twilight', 'de-DE']);
  // The desktop keeps no cookies, so local storage alone must carry every choice.
  expect(await page.evaluate(() => ['theme', 'mode', 'qelt-lang', 'currentPath'].map((k) => localStorage.getItem(k)))).toEqual(['cosmic', 'twilight', 'de-DE', '/settings']);
});

it('opens the shortcut list with Ctrl+/', async () => {
  await page.keyboard.press('Control+/');
  await page.locator('dialog.shortcut-help').waitFor();
  await page.keyboard.press('Escape');
  await expect.poll(() => page.locator('dialog.shortcut-help').count()).toBe(0);
});

it('raised no page errors', () => {
  expect(errors).toEqual([]);
});

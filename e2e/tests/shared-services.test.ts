// Shared services in the real app, in one launch: the emoji pictures served from the app's own
// origin, the app toast region ready to announce, and neither the emoji data nor the sanitiser
// loaded by the first page; then a signed-in user's favourite badges in the profile popover.
import { readFile } from 'node:fs/promises';
import { createRequire } from 'node:module';
import { afterAll, beforeAll, expect, it } from 'vitest';
import { startEnvironment, type Desktop, type Environment } from '../harness/desktop.ts';
import { click, signIn, until } from '../harness/signin.ts';

let env: Environment;
let app: Desktop;

beforeAll(async () => {
  env = await startEnvironment('shared-services');
  app = await env.launch();
});
afterAll(async () => env?.close());

/** Serious and critical axe-core findings (WCAG 2.1 A and AA) inside `selector`. */
async function axeFindings(selector: string): Promise<string[]> {
  const source = await readFile(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');
  await app.browser.execute(`${source};return true;`);
  return app.evaluate(async (selector: string) => {
    const axe = (window as unknown as { axe: { run(context: Element, options: object): Promise<{ violations: { id: string; impact: string }[] }> } }).axe;
    const context = document.querySelector(selector);
    if (!context) return [`nothing matches ${selector}`];
    const result = await axe.run(context, { runOnly: { type: 'tag', values: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa'] }, resultTypes: ['violations'] });
    return result.violations.filter((v) => v.impact === 'serious' || v.impact === 'critical').map((v) => `${v.id} (${v.impact})`);
  }, selector);
}

it('serves emoji pictures and their licence from the app origin with the right types', async () => {
  const answers = await app.evaluate(async () =>
    Promise.all(['/emoji/1f600.svg', '/emoji/1f3f3-fe0f-200d-1f308.svg', '/emoji/LICENSE.txt'].map(async (path) => {
      const response = await fetch(path);
      const body = await response.text();
      return { path, status: response.status, type: response.headers.get('content-type'), svg: body.startsWith('<svg'), ccBy: body.includes('CC-BY 4.0') };
    })),
  );
  expect(answers).toEqual([
    { path: '/emoji/1f600.svg', status: 200, type: 'image/svg+xml', svg: true, ccBy: false },
    { path: '/emoji/1f3f3-fe0f-200d-1f308.svg', status: 200, type: 'image/svg+xml', svg: true, ccBy: false },
    { path: '/emoji/LICENSE.txt', status: 200, type: expect.stringMatching(/^text\/plain/) as unknown as string, svg: false, ccBy: true },
  ]);
});

it('keeps the app toast region in the page, labelled and polite, without serious axe findings', async () => {
  await app.evaluate(() => new Promise((done) => setTimeout(done, 300)));
  const region = await app.evaluate(() => {
    const section = document.querySelector('.app-toasts');
    return { label: section?.getAttribute('aria-label'), live: section?.querySelector('[aria-live]')?.getAttribute('aria-live') };
  });
  expect(region).toEqual({ label: 'Messages', live: 'polite' });
  expect(await axeFindings('.app-toasts')).toEqual([]);
});

it('starts without the emoji data, the emoji pictures or the sanitiser', async () => {
  const loaded = await app.evaluate(() => performance.getEntriesByType('resource').map((entry) => entry.name));
  expect(loaded.filter((name) => /compact|emojibase|github|purify|\/emoji\//.test(name))).toEqual([]);
});

it("shows a signed-in user's favourite badges in the profile popover", async () => {
  await signIn(app, env.platformUrl, 'ann@demo.test');
  await until(app, 'signed in', () => document.querySelector('.user-button') !== null);
  await click(app, '.user-button');
  await until(app, 'the popover badges', () => document.querySelectorAll('.badges .badge').length > 0);
  // The demo world's badge icons are emoji: each shows as its picture from the app origin.
  await until(app, 'the badge pictures', () => document.querySelectorAll('.badges .badge img.emoji').length === 2);
  const badges = await app.evaluate(() =>
    [...document.querySelectorAll('.badges .badge')].map((b) => ({ label: b.getAttribute('aria-label'), picture: b.querySelector('img')?.getAttribute('src') })),
  );
  expect(badges).toEqual([
    { label: expect.stringMatching(/^View .+ badge details$/) as unknown as string, picture: expect.stringMatching(/^\/emoji\/[0-9a-f-]+\.svg$/) as unknown as string },
    { label: expect.stringMatching(/^View .+ badge details$/) as unknown as string, picture: expect.stringMatching(/^\/emoji\/[0-9a-f-]+\.svg$/) as unknown as string },
  ]);
  expect(await axeFindings('.badges')).toEqual([]);
});

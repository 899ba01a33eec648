// Shared services in the real app, in one launch: the emoji pictures served from the app's own
// origin, the app toast region ready to announce, and neither the emoji data nor the sanitiser
// loaded by the first page.
import { afterAll, beforeAll, expect, it } from 'vitest';
import { startEnvironment, type Desktop, type Environment } from '../harness/desktop.ts';
import { axeFindings } from '../harness/readability.ts';

let env: Environment;
let app: Desktop;

beforeAll(async () => {
  env = await startEnvironment('shared-services');
  app = await env.launch();
});
afterAll(async () => env?.close());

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
  expect(await axeFindings(app, '.app-toasts')).toEqual([]);
});

it('starts without the emoji data, the emoji pictures or the sanitiser', async () => {
  const loaded = await app.evaluate(() => performance.getEntriesByType('resource').map((entry) => entry.name));
  expect(loaded.filter((name) => /compact|emojibase|github|purify|\/emoji\//.test(name))).toEqual([]);
});

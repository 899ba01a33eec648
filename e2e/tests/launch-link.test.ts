// A qelt:// link that starts the app reaches its page once the page listens, and two copies started
// together on one data folder end as one running copy that has the link.
import { readFile } from 'node:fs/promises';
import { setTimeout as sleep } from 'node:timers/promises';
import { afterAll, beforeAll, expect, it } from 'vitest';
import { startEnvironment, type Environment } from '../harness/desktop.ts';
import { pidsWithArgument, stop, waitFor } from '../harness/processes.ts';
import { until } from '../harness/signin.ts';

let env: Environment;

beforeAll(async () => {
  env = await startEnvironment('launch-link');
});
afterAll(async () => env?.close());

const timeout = 90_000;

it('opens the view a starting link names once the page listens', { timeout }, async () => {
  const app = await env.launch({ args: ['qelt://open/shop'] });
  try {
    // The link was handed out before the page had loaded; it still arrives, and only once.
    await until(app, 'the shop view', () =>
      (document.querySelector('.main-content [data-view]') as HTMLElement | null)?.dataset.view === 'shop',
    );
  } finally {
    await app.quit();
  }
});

it('ends two launches 50 ms apart with one running copy that received the link', { timeout }, async () => {
  const dataDir = env.newDataDir();
  const link = 'qelt://open/messages/42';
  const first = env.startDesktop('together-first', ['--data-dir', dataDir]);
  await sleep(50);
  const second = env.startDesktop('together-second', ['--data-dir', dataDir, link]);
  try {
    // Whichever won, the other hands over and leaves with status 0; the winner keeps running.
    const quitter = await Promise.race([
      first.exited.then((code) => ({ child: first, code })),
      second.exited.then((code) => ({ child: second, code })),
      sleep(30_000).then(() => undefined),
    ]);
    expect(quitter, 'neither copy handed over within 30 s').toBeDefined();
    expect(quitter!.code).toBe(0);
    const survivor = quitter!.child === first ? second : first;
    await sleep(1000);
    expect(await pidsWithArgument(dataDir)).toHaveLength(1);
    await waitFor('the running copy never showed one main window', async () =>
      (await env.visibleWindows('QELT')).length === 1 ? true : undefined, { child: survivor, timeoutMs: 30_000 },
    );
    // The link reached the running copy, from its own start or from the hand-over.
    await waitFor('the running copy never handled the link', async () =>
      (await readFile(survivor.log, 'utf8')).includes(`Handling deep link: ${link}`) ? true : undefined,
      { child: survivor, timeoutMs: 30_000 },
    );
  } finally {
    await stop(second);
    await stop(first);
  }
});

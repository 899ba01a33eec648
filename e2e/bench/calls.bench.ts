// What a call costs the web UI (figures are printed, never asserted). The desktop app's web engine
// has no WebRTC peer connection (see tests/calls.test.ts), so the call runs in the same web UI in
// Chromium: ann's browser (its own Chromium) joins an audio call with bob (a second Chromium with
// the LiveKit web client), against a real LiveKit server on loopback.
// - join: the proportional set size of ann's renderers and of all her Chromium's processes (the
//   audio service included) with the chat open, and 10 s into the call;
// - CPU: all of ann's Chromium processes over 30 s of a 2-person audio call, as % of one core.
// Run with `npx vitest run --config vitest.bench.config.ts bench/calls.bench.ts` in e2e/ after scripts/build.
import { readFile } from 'node:fs/promises';
import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, it } from 'vitest';
import { launchChromium } from '../../web-ui/browser/harness.ts';
import { startEnvironment, type Environment } from '../harness/desktop.ts';
import { devAct } from '../harness/observe.ts';
import { FAKE_MEDIA, liveKitPeer, signedInContext } from '../harness/web.ts';

const CALL_SECONDS = Number(process.env.BENCH_CALL_SECONDS ?? 30);

let env: Environment;
let annBrowser: Browser;
let bobBrowser: Browser;
let ann: Page;
const pause = (ms: number) => new Promise((r) => setTimeout(r, ms));

interface ProcessInfo {
  type: string;
  id: number;
  cpuTime: number;
}

async function processes(browser: Browser): Promise<ProcessInfo[]> {
  const cdp = await browser.newBrowserCDPSession();
  const { processInfo } = (await cdp.send('SystemInfo.getProcessInfo')) as { processInfo: ProcessInfo[] };
  await cdp.detach();
  return processInfo;
}

async function pssMiB(pid: number): Promise<number> {
  const rollup = await readFile(`/proc/${pid}/smaps_rollup`, 'utf8').catch(() => '');
  return Number(/^Pss:\s+(\d+) kB/m.exec(rollup)?.[1] ?? 0) / 1024;
}

/** PSS of ann's renderers and of all her Chromium's processes, in MiB, after a garbage collection. */
async function memoryMiB(): Promise<{ renderers: number; all: number }> {
  await ann.evaluate(() => (window as unknown as { gc(): void }).gc());
  await pause(500);
  const sizes = { renderers: 0, all: 0 };
  for (const p of await processes(annBrowser)) {
    const size = await pssMiB(p.id);
    sizes.all += size;
    if (p.type === 'renderer') sizes.renderers += size;
  }
  return sizes;
}

const cpuSeconds = async () => (await processes(annBrowser)).reduce((sum, p) => sum + p.cpuTime, 0);

beforeAll(async () => {
  env = await startEnvironment('calls-bench', { liveKit: true });
  annBrowser = await launchChromium([...FAKE_MEDIA, '--js-flags=--expose-gc']);
  bobBrowser = await launchChromium(FAKE_MEDIA);
  const context = await signedInContext(annBrowser, env.platformUrl, 'ann@demo.test');
  await context.addInitScript(() => localStorage.setItem('reduceAnimation', 'true'));
  ann = await context.newPage();
  await ann.goto(`${env.platformUrl}/`);
  await ann.locator('nav.sidebar button', { hasText: 'Messages' }).first().click();
  await ann.locator('button.chat-row', { has: ann.locator('.name', { hasText: /^bob$/ }) }).click();
  await ann.locator('.chat-header').waitFor();
}, 180_000);

afterAll(async () => {
  await bobBrowser?.close();
  await annBrowser?.close();
  await env?.close();
});

it('measures joining and holding a 2-person audio call', { timeout: 300_000 }, async () => {
  // The page settles first: the start-up work's garbage would otherwise hide the call's cost.
  await pause(10_000);
  const before = await memoryMiB();
  const loadedBefore = await ann.evaluate(() => performance.getEntriesByType('resource').some((e) => e.name.includes('livekit')));

  const chats = (await devAct(env.platformUrl, { as: 'ann', op: 'listChats', args: {} })) as any;
  const chatId = chats.chats.find((c: any) => c.users.length === 2 && c.users.some((u: any) => u.username === 'bob')).chat.id;
  await ann.locator('button[aria-label="Start audio call"]').click();
  await ann.locator('.call-view[data-state="connected"]').waitFor();
  const token = (await devAct(env.platformUrl, { as: 'bob', op: 'getCallToken', args: { callType: 'chat', referenceId: chatId } })) as any;
  await liveKitPeer(await bobBrowser.newContext({ permissions: ['microphone'] }), env.platformUrl, token);
  await ann.locator('.call-view .tile[data-identity]').nth(1).waitFor();
  await pause(10_000);
  const during = await memoryMiB();

  const cpuStart = await cpuSeconds();
  const wallStart = Date.now();
  await pause(CALL_SECONDS * 1000);
  const cpu = (await cpuSeconds()) - cpuStart;
  const wall = (Date.now() - wallStart) / 1000;

  console.log(`call code loaded before the call: ${loadedBefore}`);
  console.log(`renderers: ${(await processes(annBrowser)).filter((p) => p.type === 'renderer').length}`);
  for (const part of ['renderers', 'all'] as const) {
    console.log(`ann's PSS (${part}): ${before[part].toFixed(1)} MiB with the chat open, ${during[part].toFixed(1)} MiB 10 s into the call: ${(during[part] - before[part]).toFixed(1)} MiB`);
  }
  console.log(`ann's Chromium (all processes) over ${wall.toFixed(1)} s of a 2-person audio call: ${((cpu / wall) * 100).toFixed(1)} % of one core`);
});

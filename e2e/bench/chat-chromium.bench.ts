// The chat view's costs measured where the engine can tell them apart from the machine's load: the
// same web UI and seeded platform in Chromium, which reports its main thread's CPU time and can
// collect garbage on request (the desktop app's web view can do neither; chat.bench.ts measures the
// real app's wall-clock times and memory). Figures are printed, never asserted:
// - opening a chat of 50 messages: main-thread CPU time and script time of the whole open, and the
//   in-page measure from the history reply to the rows in the page;
// - a burst of 200 incoming messages in 2 s: all shown, main-thread CPU per message, long tasks;
// - 5 000 loaded messages: JS heap and DOM nodes after a collection, at 50 and at 5 000.
// Run with `npx vitest run --config vitest.bench.config.ts bench/chat-chromium.bench.ts` in e2e/
// after scripts/build (the platform serves web-ui/dist, or the build in STATIC_DIR).
import { readFile } from 'node:fs/promises';
import type { Browser, CDPSession, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, it } from 'vitest';
import { launchChromium } from '../../web-ui/browser/harness.ts';
import { startEnvironment, type Environment } from '../harness/desktop.ts';
import { devAct } from '../harness/observe.ts';
import { signedInContext } from '../harness/web.ts';

const OPENS = Number(process.env.BENCH_OPENS ?? 20);
const BURST = 200;
const BURST_MS = 2000;

let env: Environment;
let browser: Browser;
let page: Page;
let cdp: CDPSession;

const median = (values: number[]) => [...values].sort((a, b) => a - b)[values.length >> 1];
const pause = (ms: number) => new Promise((r) => setTimeout(r, ms));
const load = async () => (await readFile('/proc/loadavg', 'utf8')).split(' ')[0];

/** Main-thread CPU time and script time so far, in ms. */
async function mainThread(): Promise<{ cpu: number; script: number }> {
  const { metrics } = await cdp.send('Performance.getMetrics');
  const value = (name: string) => metrics.find((m) => m.name === name)?.value ?? 0;
  return { cpu: value('ThreadTime') * 1000, script: value('ScriptDuration') * 1000 };
}

/** JS heap in use and DOM nodes after a full collection. */
async function retained(): Promise<{ heapMiB: number; nodes: number }> {
  await cdp.send('HeapProfiler.collectGarbage');
  const { usedSize } = await cdp.send('Runtime.getHeapUsage');
  const { nodes } = await cdp.send('Memory.getDOMCounters');
  return { heapMiB: usedSize / 2 ** 20, nodes };
}

async function openChatWith(username: string): Promise<void> {
  await page.click(`xpath=//button[contains(@class,"chat-row")][.//*[normalize-space()="${username}"]]`);
  await page.waitForFunction((name) => document.querySelector('.chat-name')?.textContent === name && document.querySelectorAll('.message').length > 0, username);
}

beforeAll(async () => {
  // STATIC_DIR compares another build of the web UI (say, before and after a change).
  env = await startEnvironment('chat-chromium-bench', process.env.STATIC_DIR ? { platformEnv: { STATIC_DIR: process.env.STATIC_DIR } } : {});
  browser = await launchChromium();
  const context = await signedInContext(browser, env.platformUrl, 'ann@demo.test');
  await context.addInitScript(() => localStorage.setItem('reduceAnimation', 'true'));
  page = await context.newPage();
  await page.goto(`${env.platformUrl}/`);
  await page.click('xpath=//nav[contains(@class,"sidebar")]//button[.//*[normalize-space()="Messages"]]');
  await page.waitForFunction(() => document.querySelectorAll('.chat-row').length >= 5);
  cdp = await context.newCDPSession(page);
  await cdp.send('Performance.enable', { timeDomain: 'threadTicks' });
}, 180_000);
afterAll(async () => {
  await browser?.close();
  await env?.close();
});

describe('chat view benchmarks in Chromium', () => {
  it('opening a chat of 50 messages', async () => {
    const cpu: number[] = [];
    const script: number[] = [];
    const render: number[] = [];
    // Two opens to warm up (code loaded, emoji data in), then the measured ones.
    for (let i = 0; i < OPENS + 2; i++) {
      await page.evaluate(() => performance.clearMeasures());
      const before = await mainThread();
      await openChatWith(i % 2 ? 'felix' : 'gwen');
      await page.waitForFunction(() => performance.getEntriesByName('qelt:chat-first-paint').length > 0);
      const after = await mainThread();
      if (i < 2) continue;
      cpu.push(after.cpu - before.cpu);
      script.push(after.script - before.script);
      render.push(await page.evaluate(() => performance.getEntriesByName('qelt:chat-render').at(-1)!.duration));
    }
    console.log(
      `open chat (50 messages), ${OPENS} opens in Chromium: whole open ${median(cpu).toFixed(1)} ms main-thread CPU median (min ${Math.min(...cpu).toFixed(1)}), ` +
        `of it script ${median(script).toFixed(1)} ms; history reply → rows in the page ${median(render).toFixed(1)} ms median (min ${Math.min(...render).toFixed(1)}); load average ${await load()}`,
    );
  });

  it('a burst of 200 incoming messages in 2 s', async () => {
    await openChatWith('bob');
    await page.evaluate(() => {
      const w = window as unknown as { burstSeen: Set<string>; longTasks: number[] };
      w.burstSeen = new Set();
      w.longTasks = [];
      new MutationObserver(() => {
        for (const body of document.querySelectorAll('.message-body')) {
          const m = /burst (\d+)/.exec(body.textContent ?? '');
          if (m) w.burstSeen.add(m[1]);
        }
      }).observe(document.querySelector('.message-list')!, { childList: true, subtree: true });
      new PerformanceObserver((list) => {
        for (const entry of list.getEntries()) w.longTasks.push(entry.duration);
      }).observe({ type: 'longtask' });
    });
    const before = await mainThread();
    const started = Date.now();
    const sends: Promise<unknown>[] = [];
    for (let i = 1; i <= BURST; i++) {
      sends.push(devAct(env.platformUrl, { as: 'bob', dm: 'ann', text: `burst ${i}` }));
      await pause(Math.max(0, started + (i * BURST_MS) / BURST - Date.now()));
    }
    await Promise.all(sends);
    await page.waitForFunction((n) => (window as unknown as { burstSeen: Set<string> }).burstSeen.size >= n, BURST, { timeout: 60_000 }).catch(() => {});
    const after = await mainThread();
    const { seen, longTasks } = await page.evaluate(() => {
      const w = window as unknown as { burstSeen: Set<string>; longTasks: number[] };
      return { seen: w.burstSeen.size, longTasks: w.longTasks };
    });
    console.log(
      `burst of ${BURST} in ${BURST_MS} ms in Chromium (sent in ${Date.now() - started} ms): ${seen} shown; main-thread CPU ${((after.cpu - before.cpu) / BURST).toFixed(2)} ms per message; ` +
        `${longTasks.length} long tasks over 50 ms${longTasks.length ? ` (longest ${Math.max(...longTasks).toFixed(0)} ms)` : ''}; load average ${await load()}`,
    );
  }, 120_000);

  it('5 000 loaded messages: JS heap and DOM nodes after a collection', async () => {
    await openChatWith('gwen');
    await pause(1000);
    const before = await retained();
    for (let loaded = 50; loaded < 5000; loaded += 50) {
      await page.evaluate(() => (document.querySelector('.load-older') as HTMLButtonElement | null)?.click());
      await page.waitForFunction(() => !(document.querySelector('.load-older') as HTMLButtonElement | null)?.disabled);
    }
    for (const direction of [-1, 1, -1]) {
      for (let step = 0; step < 40; step++) {
        await page.evaluate(async (by: number) => {
          const list = document.querySelector('.message-list') as HTMLElement;
          list.scrollTop = Math.max(0, list.scrollTop + by);
          await new Promise((r) => requestAnimationFrame(r));
        }, direction * 2000);
      }
    }
    await pause(1000);
    const after = await retained();
    console.log(
      `5 000 loaded in Chromium: JS heap ${before.heapMiB.toFixed(1)} MiB at 50 → ${after.heapMiB.toFixed(1)} MiB at 5 000 (+${(after.heapMiB - before.heapMiB).toFixed(1)} MiB); ` +
        `DOM nodes ${before.nodes} → ${after.nodes}`,
    );
  }, 600_000);
});

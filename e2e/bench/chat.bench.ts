// The chat view's costs in the real app against the seeded local platform (figures are printed,
// never asserted): opening a chat of 50 messages (script from the history reply to the first
// frame), the web process's memory and the rows in the page from 50 to 5 000 loaded messages, and
// a burst of 200 incoming messages in 2 s (all shown, the longest gap between frames).
// Run with `npx vitest run --config vitest.bench.config.ts bench/chat.bench.ts` in e2e/ after scripts/build.
import { readFile } from 'node:fs/promises';
import { afterAll, beforeAll, describe, it } from 'vitest';
import { startEnvironment, type Desktop, type Environment } from '../harness/desktop.ts';
import { devAct } from '../harness/observe.ts';
import { webProcessMiB } from '../harness/processes.ts';
import { click, signedInAs, signIn, until } from '../harness/signin.ts';

const OPENS = Number(process.env.BENCH_OPENS ?? 20);
const BURST = 200;
const BURST_MS = 2000;

let env: Environment;
let app: Desktop;

const median = (values: number[]) => [...values].sort((a, b) => a - b)[values.length >> 1];
const pause = (ms: number) => new Promise((r) => setTimeout(r, ms));

async function openChatWith(username: string): Promise<void> {
  await click(app, `//button[contains(@class,"chat-row")][.//*[normalize-space()="${username}"]]`);
  await until(app, `the chat with ${username}`, (name: string) => document.querySelector('.chat-name')?.textContent === name && document.querySelectorAll('.message').length > 0, username);
}

beforeAll(async () => {
  env = await startEnvironment('chat-bench');
  app = await env.launch();
  await signIn(app, env.platformUrl, 'ann@demo.test');
  if ((await signedInAs(app, 'ann')) !== '@ann') throw new Error('sign-in failed');
  await app.evaluate(() => localStorage.setItem('reduceAnimation', 'true'));
  await click(app, '//nav[contains(@class,"sidebar")]//button[.//*[normalize-space()="Messages"]]');
  await until(app, 'the chat list', () => document.querySelectorAll('.chat-row').length >= 5);
}, 180_000);
afterAll(async () => {
  await app?.quit();
  await env?.close();
});

describe('chat view benchmarks', () => {
  it('opening a chat of 50 messages: script from the history reply to the first frame', async () => {
    const render: number[] = [];
    const frame: number[] = [];
    for (let i = 0; i < OPENS; i++) {
      await app.evaluate(() => performance.clearMeasures());
      await openChatWith(i % 2 ? 'felix' : 'gwen');
      const [r, f] = (await until(app, 'the measures', () => {
        const read = (name: string) => performance.getEntriesByName(name).at(-1)?.duration;
        const both = [read('qelt:chat-render'), read('qelt:chat-first-paint')];
        return both.every((v) => v !== undefined) ? (both as number[]) : undefined;
      }))!;
      render.push(r);
      frame.push(f);
    }
    const load = (await readFile('/proc/loadavg', 'utf8')).split(' ')[0];
    console.log(
      `open chat (50 messages), ${OPENS} opens: rows in the page ${median(render).toFixed(1)} ms median (max ${Math.max(...render).toFixed(1)}), ` +
        `first frame ${median(frame).toFixed(1)} ms median (max ${Math.max(...frame).toFixed(1)}); load average ${load}`,
    );
  });

  it('a burst of 200 incoming messages in 2 s', async () => {
    await openChatWith('bob');
    await app.evaluate(() => {
      const w = window as unknown as { burstSeen: Set<string>; burstGap: number; burstLong: number; burstStop: boolean };
      w.burstSeen = new Set();
      w.burstGap = 0;
      w.burstLong = 0;
      w.burstStop = false;
      new MutationObserver(() => {
        for (const body of document.querySelectorAll('.message-body')) {
          const m = /burst (\d+)/.exec(body.textContent ?? '');
          if (m) w.burstSeen.add(m[1]);
        }
      }).observe(document.querySelector('.message-list')!, { childList: true, subtree: true });
      let last = performance.now();
      const frame = (now: number) => {
        w.burstGap = Math.max(w.burstGap, now - last);
        last = now;
        if (!w.burstStop) requestAnimationFrame(frame);
      };
      requestAnimationFrame(frame);
      if (PerformanceObserver.supportedEntryTypes?.includes('longtask')) {
        new PerformanceObserver((list) => {
          for (const entry of list.getEntries()) w.burstLong = Math.max(w.burstLong, entry.duration);
        }).observe({ type: 'longtask' });
      } else {
        w.burstLong = -1;
      }
    });
    const started = Date.now();
    const sends: Promise<unknown>[] = [];
    for (let i = 1; i <= BURST; i++) {
      sends.push(devAct(env.platformUrl, { as: 'bob', dm: 'ann', text: `burst ${i}` }));
      await pause(Math.max(0, started + (i * BURST_MS) / BURST - Date.now()));
    }
    await Promise.all(sends);
    const seen = await until(app, 'every burst message', (n: number) => {
      const w = window as unknown as { burstSeen: Set<string> };
      return w.burstSeen.size >= n ? w.burstSeen.size : 0;
    }, BURST).catch(() => app.evaluate(() => (window as unknown as { burstSeen: Set<string> }).burstSeen.size));
    const { gap, long } = await app.evaluate(() => {
      const w = window as unknown as { burstGap: number; burstLong: number; burstStop: boolean };
      w.burstStop = true;
      return { gap: w.burstGap, long: w.burstLong };
    });
    console.log(`burst of ${BURST} in ${BURST_MS} ms (sent in ${Date.now() - started} ms): ${seen} shown; longest frame gap ${gap.toFixed(1)} ms; longest long task ${long < 0 ? 'n/a (not reported by this engine)' : `${long.toFixed(1)} ms`}`);
  }, 120_000);
  it('5 000 loaded messages: rows in the page and web-process memory', async () => {
    await openChatWith('gwen');
    await pause(1500);
    const before = await webProcessMiB(app.dataDir);
    for (let loaded = 50; loaded < 5000; loaded += 50) {
      await app.evaluate(() => (document.querySelector('.load-older') as HTMLButtonElement | null)?.click());
      await until(app, 'an older page', () => !(document.querySelector('.load-older') as HTMLButtonElement | null)?.disabled);
    }
    // Scroll from the top to the bottom and back, as a reader would, counting rows on the way.
    let rows = 0;
    for (const direction of [-1, 1, -1]) {
      for (let step = 0; step < 40; step++) {
        const count = await app.evaluate(async (by: number) => {
          const list = document.querySelector('.message-list') as HTMLElement;
          list.scrollTop = Math.max(0, list.scrollTop + by);
          await new Promise((r) => requestAnimationFrame(r));
          return document.querySelectorAll('.message').length;
        }, direction * 2000);
        rows = Math.max(rows, count);
      }
    }
    await pause(1500);
    const after = await webProcessMiB(app.dataDir);
    // The engine collects the rows that scrolled away when it gets round to it.
    await pause(15_000);
    const settledMiB = await webProcessMiB(app.dataDir);
    console.log(
      `5 000 loaded: at most ${rows} rows in the page; web process PSS ${before.toFixed(1)} MiB at 50 → ${after.toFixed(1)} MiB at 5 000 ` +
        `(+${(after - before).toFixed(1)} MiB), ${settledMiB.toFixed(1)} MiB 15 s later (+${(settledMiB - before).toFixed(1)} MiB)`,
    );
  }, 600_000);

});

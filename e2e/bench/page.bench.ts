// What the page pays for host calls, measured inside the real app's page (numbers are printed, never
// asserted): the command round trip, and HTTP through the host's plug-in beside a direct fetch to
// the same loopback server. Each runs three times: with the animated background as shipped and the
// pointer at rest, with the pointer moving over the window, and with the "Reduce Animation" display
// setting, which leaves the page's main thread free between calls.
// Run with `npm run bench` in e2e/ after scripts/build. BENCH_CALLS and BENCH_SMALL change the counts.
import { afterAll, beforeAll, describe, it } from 'vitest';
import { startBenchWorld, type BenchWorld } from './world.ts';

const CALLS = Number(process.env.BENCH_CALLS ?? 1000);
const SMALL = Number(process.env.BENCH_SMALL ?? 1000);
const BIG = 1 << 20;
const BIG_ROUNDS = 15;
const BIG_PER_SAMPLE = 4;

const median = (values: number[]) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};
const quantile = (values: number[], q: number) => [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor(q * values.length))];
const ms = (value: number) => `${value.toFixed(3)} ms`;

// "animated" leaves the pointer alone, so the background steps at its resting rate; "pointer moving"
// keeps it at the display's rate, as while the user moves the mouse over the window.
type Mode = 'animated' | 'pointer moving' | 'reduce-animation';
const MODES: Mode[] = ['animated', 'pointer moving', 'reduce-animation'];

let world: BenchWorld;

async function useMode(mode: Mode): Promise<void> {
  await world.evaluate((reduce: boolean) => localStorage.setItem('reduceAnimation', String(reduce)), mode === 'reduce-animation');
  await world.reload();
  if (mode === 'pointer moving') {
    await world.evaluate(() => {
      let x = 0;
      setInterval(() => window.dispatchEvent(new PointerEvent('pointermove', { clientX: 300 + (x = (x + 7) % 400), clientY: 300 })), 100);
    });
  }
  // Let start-up work (listeners, first frames) settle before timing.
  await new Promise((resolve) => setTimeout(resolve, 2000));
}

beforeAll(async () => {
  world = await startBenchWorld();
}, 180_000);

afterAll(async () => {
  await world?.close();
});

describe('page benchmarks', () => {
  it.each(MODES)('host command round trip (%s)', async (mode) => {
    await useMode(mode);
    // The page's clock may be coarse, so calls are timed in batches of ten; the median batch gives
    // the per-call figure.
    const result = await world.evaluate(async (calls: number, perBatch: number) => {
      const host = (window as any).__QELT__;
      const time = async (count: number, call: () => Promise<unknown>) => {
        const batches: number[] = [];
        for (let b = 0; b < count / perBatch; b++) {
          const start = performance.now();
          for (let i = 0; i < perBatch; i++) await call();
          batches.push((performance.now() - start) / perBatch);
        }
        return batches;
      };
      const invoke = () => host.invoke('plugin:app|version');
      // A page from the app's own scheme: WebKit's custom-scheme path without the command dispatch.
      const page = async () => (await fetch('/toast-overlay.html', { cache: 'no-store' })).text();
      await time(100, invoke);
      await time(100, page);
      const start = performance.now();
      const ipc = await time(calls, invoke);
      const ipcTotal = performance.now() - start;
      return { ipc, ipcTotal, page: await time(Math.min(calls, 200), page) };
    }, CALLS, 10);
    console.log(
      [
        `[${mode}] host command round trip, ${CALLS} sequential invokes of plugin:app|version:`,
        `  median ${ms(median(result.ipc))}, p90 ${ms(quantile(result.ipc, 0.9))}, mean ${ms(result.ipcTotal / CALLS)}`,
        `  app:// page fetch (the same custom-scheme path, no dispatch): median ${ms(median(result.page))}`,
      ].join('\n'),
    );
  }, 900_000);

  it.each(MODES)('HTTP through the host plug-in beside a direct fetch (%s)', async (mode) => {
    await useMode(mode);
    const result = await world.evaluate(async (base: string, bigSize: number, rounds: number, small: number, perSample: number) => {
      const host = (window as any).__QELT__;
      let reads = 0;
      // The same calls, in the same order, as the desktop adapter's host fetch: one command brings the
      // head and the body so far (head JSON behind its 4-byte length, then the body, then the done flag).
      const hostFetch = async (url: string) => {
        const answer = new Uint8Array(
          await host.invoke('plugin:http|fetch', { clientConfig: { method: 'GET', url, headers: [], data: null }, send: true }),
        );
        const length = new DataView(answer.buffer).getUint32(0);
        const sent = JSON.parse(new TextDecoder().decode(answer.subarray(4, 4 + length)));
        const first = answer.subarray(4 + length, answer.length - 1);
        const complete = answer[answer.length - 1] === 1;
        const body = new ReadableStream<Uint8Array>({
          start(controller) {
            if (first.length) controller.enqueue(first);
            if (complete) controller.close();
          },
          async pull(controller) {
            reads++;
            const chunk = new Uint8Array(await host.invoke('plugin:http|fetch_read_body', { rid: sent.rid }));
            const done = chunk.length > 0 && chunk[chunk.length - 1] === 1;
            const data = chunk.subarray(0, Math.max(chunk.length - 1, 0));
            if (data.length) controller.enqueue(data);
            if (done || chunk.length === 0) controller.close();
          },
        });
        return new Response(body, { status: sent.status, headers: sent.headers });
      };
      const directFetch = (url: string) => fetch(url, { cache: 'no-store' });
      const read = async (response: Promise<Response>) => (await (await response).arrayBuffer()).byteLength;

      const big = `${base}/bytes/${bigSize}`;
      for (const f of [hostFetch, directFetch]) if ((await read(f(big))) !== bigSize) throw new Error('short body');
      const hostBig: number[] = [];
      const directBig: number[] = [];
      reads = 0;
      // The page's clock may be coarse (whole milliseconds): each sample times a few replies in a row.
      for (let r = 0; r < rounds; r++) {
        for (const [f, out] of [[hostFetch, hostBig], [directFetch, directBig]] as const) {
          const start = performance.now();
          for (let i = 0; i < perSample; i++) await read(f(big));
          out.push((performance.now() - start) / perSample);
        }
      }
      const bigReads = reads / rounds / perSample;
      const smallUrl = `${base}/bytes/64`;
      const sequential = async (f: (url: string) => Promise<Response>) => {
        const start = performance.now();
        for (let i = 0; i < small; i++) await read(f(smallUrl));
        return performance.now() - start;
      };
      const hostSmall = await sequential(hostFetch);
      const directSmall = await sequential(directFetch);
      return { hostBig, directBig, bigReads, hostSmall, directSmall };
    }, world.serverUrl, BIG, BIG_ROUNDS, SMALL, BIG_PER_SAMPLE);

    const hostBig = median(result.hostBig);
    const directBig = median(result.directBig);
    const rate = (total: number) => Math.round((SMALL * 1000) / total);
    console.log(
      [
        `[${mode}] 1 MiB reply (median of ${BIG_ROUNDS} samples of ${BIG_PER_SAMPLE}): host plug-in ${ms(hostBig)}, direct fetch ${ms(directBig)}, ratio ${(hostBig / directBig).toFixed(2)}x, ${result.bigReads.toFixed(1)} body reads per reply after the head`,
        `[${mode}] ${SMALL} small replies, sequential: host plug-in ${rate(result.hostSmall)} req/s, direct fetch ${rate(result.directSmall)} req/s`,
      ].join('\n'),
    );
  }, 900_000);
});

// A 200 MB video upload in the real app (figures are printed, never asserted): the same 30 MiB
// pieces PUT to the same loopback platform from Node, from the page's own fetch, and through the
// host's HTTP plug-in (the body as the command's raw bytes, as the app's host fetch sends it); then
// the post creator's whole upload (it sends from the page) with the page's frame gaps meanwhile.
// Run with `npx vitest run --config vitest.bench.config.ts bench/upload.bench.ts` in e2e/ after scripts/build.
import { execFileSync } from 'node:child_process';
import { openSync, readSync, closeSync, statSync } from 'node:fs';
import { mkdir } from 'node:fs/promises';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, it } from 'vitest';
import { repoRoot, startEnvironment, type Desktop, type Environment } from '../harness/desktop.ts';
import { devAct } from '../harness/observe.ts';
import { click, signedInAs, signIn, until } from '../harness/signin.ts';

const MEDIA = join(repoRoot, 'e2e', 'logs', 'posting-media');
const VIDEO = join(MEDIA, 'bench-200mb.mov');
const PIECE = 30720 * 1024;

let env: Environment;
let app: Desktop;
let size = 0;

const mbps = (bytes: number, ms: number) => (bytes / 1e6 / (ms / 1000)).toFixed(1);

type Bench = { __bench?: { ms?: number; readMs?: number; error?: string } };

/** Waits for the page's background measurement (WebDriver scripts time out after 15 s). */
async function benchResult(): Promise<{ ms: number; readMs?: number }> {
  for (;;) {
    await new Promise((r) => setTimeout(r, 500));
    const answer = await app.evaluate(() => (window as unknown as Bench).__bench ?? {});
    if (answer.error) throw new Error(answer.error);
    if (answer.ms !== undefined) return { ms: answer.ms, readMs: answer.readMs };
  }
}
const benchAnswer = async () => (await benchResult()).ms;

/** A fresh upload slot of `size` bytes on a draft of bob's. */
async function slot(): Promise<string> {
  const draft = (await devAct(env.platformUrl, { as: 'bob', op: 'draftPost', args: { attachments: [{ filename: 'bench.mov', type: 'video/mov', size }] } })) as any;
  return draft.packs[0].uploadURL as string;
}

beforeAll(async () => {
  await mkdir(MEDIA, { recursive: true });
  // Uncompressed 320 × 240 frames: about 200 MB in a few seconds.
  execFileSync('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc2=size=320x240:rate=25', '-t', '70',
    '-c:v', 'rawvideo', '-pix_fmt', 'yuv420p', VIDEO]);
  size = statSync(VIDEO).size;
  env = await startEnvironment('upload-bench');
  app = await env.launch();
  await signIn(app, env.platformUrl, 'bob@demo.test');
  await signedInAs(app, 'bob');
  await click(app, '//nav[contains(@class,"sidebar")]//*[(self::button or self::a) and .//*[normalize-space()="Hot"]]');
});
afterAll(async () => {
  await app?.quit();
  await env?.close();
});

describe('uploading a 200 MB video', () => {
  it('from Node, from the page, through the host HTTP plug-in, and by the post creator', async () => {
    // Straight from Node: the loopback server's own pace.
    const direct = await slot();
    const file = openSync(VIDEO, 'r');
    const started = performance.now();
    for (let at = 0; at < size; at += PIECE) {
      const piece = Buffer.alloc(Math.min(PIECE, size - at));
      readSync(file, piece, 0, piece.length, at);
      const res = await fetch(direct, { method: 'PUT', headers: { 'Content-Range': `bytes ${at}-${at + piece.length - 1}/${size}` }, body: piece });
      if (res.status !== 308 && res.status !== 200) throw new Error(`direct upload answered ${res.status}`);
    }
    const nodeMs = performance.now() - started;
    closeSync(file);

    // Straight from the page's own fetch (WebKit's network stack), same pieces of a same-size blob.
    await app.evaluate((url: string, total: number, piece: number) => {
      const w = window as unknown as Bench;
      w.__bench = {};
      void (async () => {
        const blob = new Blob([new Uint8Array(total)]);
        const t0 = performance.now();
        for (let at = 0; at < total; at += piece) {
          const end = Math.min(at + piece, total);
          const res = await fetch(url, { method: 'PUT', headers: { 'Content-Range': `bytes ${at}-${end - 1}/${total}` }, body: blob.slice(at, end) });
          if (res.status !== 308 && res.status !== 200) throw new Error(`page upload answered ${res.status}`);
        }
        return performance.now() - t0;
      })().then((ms) => (w.__bench = { ms }), (err: unknown) => (w.__bench = { error: String(err) }));
      return true;
    }, await slot(), size, PIECE);
    const pageMs = await benchAnswer();

    // Through the host's HTTP plug-in, as the app's host fetch sends a body: one command that sends
    // and answers, the piece beside it as raw bytes. The time the page spends reading each piece out
    // of the blob is counted apart: the page's own fetch never does that.
    await app.evaluate((url: string, total: number, piece: number) => {
      const w = window as unknown as Bench;
      w.__bench = {};
      void (async () => {
        type Host = { invoke<T>(c: string, a: unknown, bytes?: ArrayBuffer): Promise<T> };
        const host = (window as unknown as { __QELT__: Host }).__QELT__;
        const blob = new Blob([new Uint8Array(total)]);
        const t0 = performance.now();
        let readMs = 0;
        for (let at = 0; at < total; at += piece) {
          const end = Math.min(at + piece, total);
          const r0 = performance.now();
          const bytes = await blob.slice(at, end).arrayBuffer();
          readMs += performance.now() - r0;
          const answer = await host.invoke<ArrayBuffer>('plugin:http|fetch', {
            clientConfig: { method: 'PUT', url, headers: [['Content-Range', `bytes ${at}-${end - 1}/${total}`]], data: null },
            send: true,
          }, bytes);
          const length = new DataView(answer).getUint32(0);
          const head = JSON.parse(new TextDecoder().decode(new Uint8Array(answer, 4, length))) as { status: number };
          if (head.status !== 308 && head.status !== 200) throw new Error(`plug-in upload answered ${head.status}`);
        }
        return { ms: performance.now() - t0, readMs };
      })().then((result) => (w.__bench = result), (err: unknown) => (w.__bench = { error: String(err) }));
      return true;
    }, await slot(), size, PIECE);
    const { ms: pluginMs, readMs } = await benchResult();

    // The post creator: chosen file, draft, pieces from the page.
    await click(app, '//button[contains(@class,"new-post")]');
    await until(app, 'the creator', () => (document.querySelector('dialog.post-creator-dialog[open] textarea') ? true : null));
    await app.evaluate(() => document.querySelector('dialog.post-creator-dialog input[type=file]')?.classList.remove('visually-hidden'));
    await (await app.browser.$('dialog.post-creator-dialog input[type=file]')).setValue(VIDEO);
    await until(app, 'the video ready to send', () => (document.querySelector('dialog.post-creator-dialog .tile[data-state="local"]') ? true : null));
    await app.evaluate(() => {
      const w = window as unknown as { __gaps: number[]; __run: boolean };
      w.__gaps = [];
      w.__run = true;
      let last = performance.now();
      const step = (now: number) => {
        w.__gaps.push(now - last);
        last = now;
        if (w.__run) requestAnimationFrame(step);
      };
      requestAnimationFrame(step);
      (document.querySelector('dialog.post-creator-dialog button[type=submit]') as HTMLButtonElement).click();
      (window as unknown as { __t0: number }).__t0 = performance.now();
    });
    let hostMs: number | null = null;
    for (const deadline = Date.now() + 240_000; hostMs === null && Date.now() < deadline; await new Promise((r) => setTimeout(r, 200))) hostMs = await app.evaluate(() => {
      const tile = document.querySelector<HTMLElement>('dialog.post-creator-dialog .tile');
      const state = tile?.dataset.state;
      if (state === 'failed') throw new Error(tile?.textContent ?? 'failed');
      if (state !== 'processing' && state !== 'ready' && document.querySelector('dialog.post-creator-dialog[open]')) return null;
      const w = window as unknown as { __run: boolean; __t0: number };
      w.__run = false;
      return performance.now() - w.__t0;
    });
    if (hostMs === null) throw new Error('the post creator did not finish the upload');
    const gaps = await app.evaluate(() => (window as unknown as { __gaps: number[] }).__gaps.slice(1));
    const sorted = [...gaps].sort((a, b) => a - b);
    console.log(
      `200 MB video (${size} bytes, ${Math.ceil(size / PIECE)} pieces of 30 MiB):\n` +
        `  Node fetch, direct:          ${nodeMs.toFixed(0)} ms, ${mbps(size, nodeMs)} MB/s\n` +
        `  page fetch, direct:          ${pageMs.toFixed(0)} ms, ${mbps(size, pageMs)} MB/s\n` +
        `  host HTTP plug-in:           ${pluginMs.toFixed(0)} ms, ${mbps(size, pluginMs)} MB/s (${((pageMs / pluginMs) * 100).toFixed(0)} % of the page's; ` +
        `reading the blob into the page ${readMs?.toFixed(0)} ms of it)\n` +
        `  post creator (page fetch):   ${hostMs.toFixed(0)} ms, ${mbps(size, hostMs)} MB/s ` +
        `(${((nodeMs / hostMs) * 100).toFixed(0)} % of Node's; includes the draft)\n` +
        `  frame gaps while uploading:  median ${sorted[sorted.length >> 1]?.toFixed(0)} ms, p95 ${sorted[Math.floor(sorted.length * 0.95)]?.toFixed(0)} ms, ` +
        `max ${sorted.at(-1)?.toFixed(0)} ms, ${gaps.filter((g) => g > 50).length} of ${gaps.length} over 50 ms`,
    );
  });
});

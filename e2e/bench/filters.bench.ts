// What the media filters cost (figures are printed, never asserted). The desktop app's web engine
// has no WebRTC (see tests/calls.test.ts), so the call runs in the web UI in Chromium without a GPU
// (the segmenter's WebGL on SwiftShader), ann alone in a video call she started:
// - background blur: frames per second of the published (canvas) track, measured with
//   requestVideoFrameCallback over 10 s, at the camera's capture size;
// - noise suppression: CPU of all of ann's Chromium processes over 20 s, off and then on, as % of
//   one core; the difference is what the RNNoise worklet adds;
// - lazy loading: whether the filter code, the worklet or the segmenter were fetched before the
//   first filter was turned on.
// Run with `npx vitest run --config vitest.bench.config.ts bench/filters.bench.ts` in e2e/ after scripts/build.
import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, it } from 'vitest';
import { launchChromium } from '../../web-ui/browser/harness.ts';
import { startEnvironment, type Environment } from '../harness/desktop.ts';
import { FAKE_MEDIA, signedInContext } from '../harness/web.ts';

const SECONDS = Number(process.env.BENCH_FILTER_SECONDS ?? 20);
const pause = (ms: number) => new Promise((r) => setTimeout(r, ms));

let env: Environment;
let browser: Browser;
let ann: Page;

const cpuSeconds = async () => {
  const cdp = await browser.newBrowserCDPSession();
  const { processInfo } = (await cdp.send('SystemInfo.getProcessInfo')) as { processInfo: { cpuTime: number }[] };
  await cdp.detach();
  return processInfo.reduce((sum, p) => sum + p.cpuTime, 0);
};

async function corePercent(seconds: number): Promise<number> {
  const start = await cpuSeconds();
  const wall = Date.now();
  await pause(seconds * 1000);
  return (((await cpuSeconds()) - start) / ((Date.now() - wall) / 1000)) * 100;
}

const fetched = (what: string[]) => ann.evaluate((names) => performance.getEntriesByType('resource').filter((e) => names.some((n) => e.name.includes(n))).map((e) => new URL(e.name).pathname), what);

beforeAll(async () => {
  env = await startEnvironment('filters-bench', { liveKit: true, ...(process.env.STATIC_DIR && { platformEnv: { STATIC_DIR: process.env.STATIC_DIR } }) });
  browser = await launchChromium([...FAKE_MEDIA, '--enable-unsafe-swiftshader', '--use-angle=swiftshader']);
  const context = await signedInContext(browser, env.platformUrl, 'ann@demo.test');
  ann = await context.newPage();
  await ann.addInitScript(() => {
    const tracks: MediaStreamTrack[] = [];
    (window as any).__canvasTracks = tracks;
    const capture = HTMLCanvasElement.prototype.captureStream;
    HTMLCanvasElement.prototype.captureStream = function (fps?: number) {
      const stream = capture.call(this, fps);
      tracks.push(...stream.getTracks());
      return stream;
    };
  });
  await ann.goto(`${env.platformUrl}/`);
  await ann.locator('nav.sidebar button', { hasText: 'Messages' }).first().click();
  await ann.locator('button.chat-row', { has: ann.locator('.name', { hasText: /^bob$/ }) }).click();
  await ann.locator('button[aria-label="Start video call"]').click();
  await ann.locator('.call-view').waitFor();
  await pause(5_000);
}, 180_000);

afterAll(async () => {
  await browser?.close();
  await env?.close();
});

it('measures background blur and noise suppression', { timeout: 300_000 }, async () => {
  const lazy = ['/assets/filters-', '/audio-worklets/', '/mediapipe/'];
  const before = await fetched(lazy);
  await ann.locator('.call-view button[aria-label="Settings"]').click();
  const settings = ann.locator('.call-view [role="dialog"]');

  const off = await corePercent(SECONDS);
  await settings.getByRole('switch', { name: 'Noise Suppression' }).click();
  await pause(3_000);
  const on = await corePercent(SECONDS);
  await settings.getByRole('switch', { name: 'Noise Suppression' }).click();

  await settings.getByLabel('Background', { exact: true }).selectOption('blur');
  await pause(8_000);
  const blur = await ann.evaluate(async () => {
    const track = ((window as any).__canvasTracks as MediaStreamTrack[]).find((t) => t.readyState === 'live')!;
    const video = Object.assign(document.createElement('video'), { srcObject: new MediaStream([track]), muted: true });
    await video.play();
    let frames = 0;
    const count = () => {
      frames += 1;
      video.requestVideoFrameCallback(count);
    };
    video.requestVideoFrameCallback(count);
    await new Promise((r) => setTimeout(r, 10_000));
    const { width, height } = track.getSettings();
    return { fps: frames / 10, width, height };
  });
  const after = await fetched(lazy);

  console.log(`fetched before any filter was on: ${before.length ? before.join(', ') : 'nothing'}; after: ${after.length} files`);
  console.log(`noise suppression: ${off.toFixed(1)} % of one core without, ${on.toFixed(1)} % with: +${(on - off).toFixed(1)} %`);
  console.log(`background blur at ${blur.width}×${blur.height}: ${blur.fps.toFixed(1)} frames/s published`);
});

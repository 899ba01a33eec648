// What the media filters cost (figures are printed, never asserted), measured on the filter
// services themselves in the web UI's page in Chromium without a GPU (the segmenter's WebGL runs
// on SwiftShader), with no call around them, so nothing else shares the figures:
// - background blur: frames per second of the filtered track, the camera at 640 × 360, counted
//   with requestVideoFrameCallback over 10 s (also drawn unchanged, and blurred with the target at 10);
// - noise suppression: CPU of all of Chromium's processes over 20 s with the microphone going
//   through the audio filter graph, without and then with the RNNoise worklet, as % of one core.
// The services are taken from the built chunk that holds them (the one the call view loads when a
// filter is first turned on). The desktop app's web engine cannot hold a call (no WebRTC, see
// tests/calls.test.ts), so these are Chromium's figures.
// Run with `npx vitest run --config vitest.bench.config.ts bench/filters.bench.ts` in e2e/ after scripts/build.
import { readdirSync } from 'node:fs';
import { join } from 'node:path';
import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, it } from 'vitest';
import { launchChromium } from '../../web-ui/browser/harness.ts';
import { repoRoot, startEnvironment, type Environment } from '../harness/desktop.ts';
import { FAKE_MEDIA, signedInContext } from '../harness/web.ts';

const SECONDS = Number(process.env.BENCH_FILTER_SECONDS ?? 20);
const pause = (ms: number) => new Promise((r) => setTimeout(r, ms));
const dist = process.env.STATIC_DIR ?? join(repoRoot, 'web-ui', 'dist');

let env: Environment;
let browser: Browser;
let page: Page;

async function corePercent(seconds: number): Promise<number> {
  const cpu = async () => {
    const cdp = await browser.newBrowserCDPSession();
    const { processInfo } = (await cdp.send('SystemInfo.getProcessInfo')) as { processInfo: { cpuTime: number }[] };
    await cdp.detach();
    return processInfo.reduce((sum, p) => sum + p.cpuTime, 0);
  };
  const start = await cpu();
  const wall = Date.now();
  await pause(seconds * 1000);
  return (((await cpu()) - start) / ((Date.now() - wall) / 1000)) * 100;
}

beforeAll(async () => {
  env = await startEnvironment('filters-bench', { ...(process.env.STATIC_DIR && { platformEnv: { STATIC_DIR: process.env.STATIC_DIR } }) });
  browser = await launchChromium([...FAKE_MEDIA, '--enable-unsafe-swiftshader', '--use-angle=swiftshader']);
  const context = await signedInContext(browser, env.platformUrl, 'ann@demo.test');
  page = await context.newPage();
  await page.goto(`${env.platformUrl}/dev/mailbox`);
  const chunk = readdirSync(join(dist, 'assets')).find((name) => /^filters-.*\.js$/.test(name));
  if (!chunk) throw new Error(`no filters chunk in ${dist}/assets: build the web UI first`);
  // The chunk's exports are minified: find the two services by what they can do.
  // A module script of the page's own, so the import is the browser's (not the test runner's).
  await page.addScriptTag({ type: 'module', content: `import * as m from '/assets/${chunk}'; window.filtersModule = m;` });
  await page.waitForFunction(() => 'filtersModule' in window);
  await page.evaluate(() => {
    const w = window as any;
    const module = w.filtersModule as Record<string, unknown>;
    for (const value of Object.values(module)) {
      if (typeof value !== 'function' || value.length !== 0) continue;
      let made: any;
      try {
        made = value();
      } catch {
        continue;
      }
      if (made && typeof made.setBackgroundMode === 'function') w.videoFilters = made;
      if (made && typeof made.setNoiseSuppression === 'function') w.audioFilters = made;
    }
    if (!w.videoFilters || !w.audioFilters) throw new Error('filter services not found in the chunk');
  });
}, 180_000);

afterAll(async () => {
  await browser?.close();
  await env?.close();
});

it('measures background blur and noise suppression', { timeout: 300_000 }, async () => {
  const blur = await page.evaluate(async () => {
    const w = window as any;
    const camera = await navigator.mediaDevices.getUserMedia({ video: { width: 640, height: 360 } });
    const out: MediaStream = await w.videoFilters.initialize(camera);
    if (!(await w.videoFilters.loadSegmentationModel())) throw new Error('segmenter did not load');
    const video = Object.assign(document.createElement('video'), { srcObject: out, muted: true });
    await video.play();
    const rate = async () => {
      let frames = 0;
      const count = () => {
        frames += 1;
        video.requestVideoFrameCallback(count);
      };
      video.requestVideoFrameCallback(count);
      await new Promise((r) => setTimeout(r, 3_000));
      frames = 0;
      await new Promise((r) => setTimeout(r, 10_000));
      return frames / 10;
    };
    // The same loop drawing frames unchanged: what the canvas path alone allows.
    const plain = await rate();
    await w.videoFilters.setBackgroundMode('blur');
    const full = await rate();
    w.videoFilters.setTargetFps(10);
    const ten = await rate();
    const { width, height } = camera.getVideoTracks()[0].getSettings();
    w.videoFilters.dispose();
    for (const t of camera.getTracks()) t.stop();
    return { plain, full, ten, width, height };
  });

  await page.evaluate(async () => {
    const w = window as any;
    w.mic = await navigator.mediaDevices.getUserMedia({ audio: true });
    await w.audioFilters.initialize(w.mic);
  });
  await pause(3_000);
  const off = await corePercent(SECONDS);
  await page.evaluate(() => (window as any).audioFilters.setNoiseSuppression(true));
  await pause(3_000);
  const loaded = await page.evaluate(() => (window as any).audioFilters.getState().rnnoiseLoaded);
  const on = await corePercent(SECONDS);

  console.log(`camera at ${blur.width}×${blur.height} drawn unchanged: ${blur.plain.toFixed(1)} frames/s`);
  console.log(`background blur at ${blur.width}×${blur.height}: ${blur.full.toFixed(1)} frames/s at the default target of 30, ${blur.ten.toFixed(1)} at a target of 10`);
  console.log(`noise suppression (worklet loaded: ${loaded}): ${off.toFixed(1)} % of one core without, ${on.toFixed(1)} % with: ${(on - off).toFixed(1)} points`);
});

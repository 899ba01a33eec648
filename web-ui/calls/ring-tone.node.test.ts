// The ring chirp rendered by a real audio graph (Chromium's OfflineAudioContext) matches the
// formula sample for sample, at the rates a sound card runs at.
import { build } from 'esbuild';
import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, expect, it } from 'vitest';
import { launchChromium } from '../browser/harness.ts';
import { chirpSample } from './ring-tone.ts';

declare const probe: { render(sampleRate: number): Promise<number[]> };

let browser: Browser;
let page: Page;

const PROBE = `
import { playChirp } from './ring-tone.ts';
window.probe = {
  async render(sampleRate) {
    const context = new OfflineAudioContext(1, Math.ceil(0.25 * sampleRate), sampleRate);
    playChirp(context);
    return Array.from((await context.startRendering()).getChannelData(0));
  },
};
`;

beforeAll(async () => {
  const bundle = await build({ stdin: { contents: PROBE, resolveDir: import.meta.dirname, loader: 'ts' }, bundle: true, write: false, format: 'iife', target: 'es2022' });
  browser = await launchChromium();
  page = await browser.newPage();
  await page.setContent('<!doctype html><html><body></body></html>');
  await page.addScriptTag({ content: bundle.outputFiles[0].text });
}, 60_000);

afterAll(async () => {
  await browser?.close();
});

it.each([44_100, 48_000])('renders a %i Hz chirp of 0.18 s that follows the formula, then silence', async (rate) => {
  const rendered = await page.evaluate((r) => probe.render(r), rate);
  const length = Math.floor(0.18 * rate);
  let worst = 0;
  for (let n = 0; n < length; n++) worst = Math.max(worst, Math.abs(rendered[n] - chirpSample(n, length, rate)));
  // Float32 storage is the only difference.
  expect(worst).toBeLessThan(1e-6);
  expect(rendered.slice(length).every((v) => v === 0)).toBe(true);
  // Fades in from silence and stays under the mix's ceiling.
  expect(rendered[0]).toBe(0);
  expect(Math.max(...rendered.map(Math.abs))).toBeLessThan(0.12 * 0.93 * 1.1);
});

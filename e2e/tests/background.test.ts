// The animated background on the real app, in one launch: what it costs at rest is set by how often
// it draws, so these journeys count the frames it draws (the page's frame-time hook) at rest, while
// the pointer moves, while the window is hidden and with "Reduce Animation" on.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startEnvironment, type Desktop, type Environment } from '../harness/desktop.ts';
import { click, until } from '../harness/signin.ts';

const timeout = 120_000;

let env: Environment;
let app: Desktop;

beforeAll(async () => {
  env = await startEnvironment('background');
  app = await env.launch();
  await until(app, 'the background canvas', () => document.querySelector('canvas.interactive-particles') !== null);
});
afterAll(async () => {
  await app?.quit();
  await env?.close();
});

/** Frames the background draws in `ms` milliseconds, with the pointer moving every 50 ms if asked. */
const framesDrawn = (ms: number, moving = false) =>
  app.evaluate(
    (ms: number, moving: boolean) =>
      new Promise<number>((done) => {
        (window as any).__qeltFrameTimes = [];
        let x = 0;
        const mover = moving ? setInterval(() => window.dispatchEvent(new PointerEvent('pointermove', { clientX: 400 + (x = (x + 9) % 300), clientY: 300 })), 50) : undefined;
        setTimeout(() => {
          clearInterval(mover);
          done((window as any).__qeltFrameTimes?.length ?? -1);
          delete (window as any).__qeltFrameTimes;
        }, ms);
      }),
    ms,
    moving,
  );

const pause = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

describe.sequential('background', () => {
  it('steps a few times a second at rest and faster while the pointer moves', { timeout }, async () => {
    await pause(2500); // the start's own liveliness passes
    const resting = await framesDrawn(2000);
    // About seven a second; the old loop drew every display frame.
    expect(resting).toBeGreaterThan(2);
    expect(resting).toBeLessThanOrEqual(16);
    const moving = await framesDrawn(2000, true);
    expect(moving).toBeGreaterThan(resting);
  });

  it('draws nothing while the window is hidden and resumes when shown', { timeout }, async () => {
    expect(await app.invoke('plugin:window|hide', { label: 'main' })).toEqual({ ok: true, value: null });
    try {
      expect(await framesDrawn(1500)).toBe(0);
    } finally {
      expect(await app.invoke('plugin:window|show', { label: 'main' })).toEqual({ ok: true, value: null });
    }
    await until(app, 'frames after showing', () => new Promise<boolean>((done) => {
      (window as any).__qeltFrameTimes = [];
      setTimeout(() => done(((window as any).__qeltFrameTimes?.length ?? 0) > 0), 500);
    }));
  });

  it('with Reduce Animation switched on, stops at once, leaves the canvas blank and can still be photographed; off, draws again', { timeout }, async () => {
    await click(app, '//nav[contains(@class, "sidebar")]//button[contains(@class, "nav-item")][.//*[normalize-space() = "Settings"]]');
    await click(app, '//label[contains(@class, "switch-row")][span[normalize-space() = "Reduce Animation"]]/input');
    await until(app, 'Reduce Animation on', () => document.documentElement.dataset.reduceAnimation === 'true');
    expect(await framesDrawn(1500)).toBe(0);
    const blank = await app.evaluate(() => {
      const canvas = document.querySelector<HTMLCanvasElement>('canvas.interactive-particles')!;
      // An empty canvas holds no pixels at all; the drifting particles are elements beside it.
      const pixelsBlank = canvas.width === 0 || canvas.getContext('2d')!.getImageData(0, 0, canvas.width, canvas.height).data.every((v) => v === 0);
      return pixelsBlank && document.querySelectorAll('.particle-dots > *').length === 0;
    });
    expect(blank).toBe(true);
    // A page that never repaints used to keep WebKit's screenshot waiting for ever (see the harness).
    const shot = await Promise.race([app.browser.takeScreenshot(), pause(20_000).then(() => 'no screenshot within 20 s')]);
    expect(shot.length).toBeGreaterThan(1000);

    await click(app, '//label[contains(@class, "switch-row")][span[normalize-space() = "Reduce Animation"]]/input');
    await until(app, 'Reduce Animation off', () => document.documentElement.dataset.reduceAnimation === 'false');
    expect(await framesDrawn(1000)).toBeGreaterThan(0);
    expect(await app.evaluate(() => document.querySelectorAll('.particle-dots > *').length)).toBe(30);
  });
});

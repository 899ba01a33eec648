// Media filters in a real call: ann (the web UI in Chromium, fake camera, a microphone fed from a
// generated recording of a 300 Hz tone in white noise) calls bob (the LiveKit web client in a
// second page). Bob measures what he receives while ann turns filters on: noise suppression lowers
// the noise band, the robot voice adds harmonics, the deep voice cuts the highs, the high voice cuts
// the tone; background blur lowers the picture's fine detail and a background picture replaces it.
// Then twenty quick toggles must leave no audio graph, canvas track or GL context behind.
// The desktop app's web engine has no WebRTC (see calls.test.ts), so the call runs in Chromium; the
// desktop app itself is asked only whether the segmenter and the denoiser load under its content policy.
import { readdirSync } from 'node:fs';
import { mkdir, readFile, writeFile } from 'node:fs/promises';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { afterAll, beforeAll, expect, it } from 'vitest';
import { launchChromium } from '../../web-ui/browser/harness.ts';
import { repoRoot, startEnvironment, type Desktop, type Environment } from '../harness/desktop.ts';
import { devAct, eventually } from '../harness/observe.ts';
import { signIn } from '../harness/signin.ts';
import { FAKE_MEDIA, liveKitPeer, signedInContext } from '../harness/web.ts';

const SHOTS = join(repoRoot, 'e2e', 'logs', 'call-filters-screens');
const require = createRequire(import.meta.url);
const timeout = 180_000;

let env: Environment;
let chromium: Browser;
let context: BrowserContext;
let ann: Page;
let bob: Page;

const act = (body: Record<string, unknown>) => devAct(env.platformUrl, body) as Promise<any>;

/** 10 s of a pulsing 300 Hz tone in white noise, 48 kHz mono 16-bit; Chromium loops it as its microphone. */
function toneInNoise(): Buffer {
  const rate = 48000;
  const samples = rate * 10;
  const data = Buffer.alloc(44 + samples * 2);
  data.write('RIFF', 0);
  data.writeUInt32LE(36 + samples * 2, 4);
  data.write('WAVEfmt ', 8);
  data.writeUInt32LE(16, 16);
  data.writeUInt16LE(1, 20);
  data.writeUInt16LE(1, 22);
  data.writeUInt32LE(rate, 24);
  data.writeUInt32LE(rate * 2, 28);
  data.writeUInt16LE(2, 32);
  data.writeUInt16LE(16, 34);
  data.write('data', 36);
  data.writeUInt32LE(samples * 2, 40);
  let seed = 7;
  for (let i = 0; i < samples; i += 1) {
    seed = (seed * 1103515245 + 12345) % 2 ** 31;
    const noise = (seed / 2 ** 31) * 2 - 1;
    // The tone comes and goes like syllables (4 a second), so the capture's own noise suppression
    // keeps it as voice instead of learning it away as steady noise.
    const envelope = Math.max(0, Math.sin((2 * Math.PI * 2 * i) / rate));
    const value = 0.5 * envelope * Math.sin((2 * Math.PI * 300 * i) / rate) + 0.05 * noise;
    data.writeInt16LE(Math.round(value * 32767), 44 + i * 2);
  }
  return data;
}

interface Bands {
  tone: number;
  harmonics: number;
  noise: number;
}

/** Power bob receives from ann over 1.5 s: at the tone, at its 3rd and 5th harmonics, and 4–8 kHz. */
const bands = (): Promise<Bands> =>
  bob.evaluate(async () => {
    const w = window as any;
    if (!w.__ear) {
      const pub = [...[...w.room.remoteParticipants.values()][0].trackPublications.values()].find((p: any) => p.kind === 'audio' && p.track);
      const stream = new MediaStream([pub.track.mediaStreamTrack]);
      // Chromium feeds a remote track to an audio graph only while a media element plays it.
      const element = Object.assign(new Audio(), { srcObject: stream, muted: true });
      await element.play();
      const ctx = new AudioContext({ sampleRate: 48000 });
      const analyser = Object.assign(ctx.createAnalyser(), { fftSize: 8192, smoothingTimeConstant: 0 });
      ctx.createMediaStreamSource(stream).connect(analyser);
      w.__ear = { ctx, analyser, element };
    }
    const { ctx, analyser } = w.__ear;
    const bins = new Float32Array(analyser.frequencyBinCount);
    const power = new Float64Array(bins.length);
    for (let n = 0; n < 30; n += 1) {
      await new Promise((r) => setTimeout(r, 50));
      analyser.getFloatFrequencyData(bins);
      for (let i = 0; i < bins.length; i += 1) power[i] += 10 ** (bins[i] / 10);
    }
    const hz = ctx.sampleRate / analyser.fftSize;
    const sum = (from: number, to: number) => {
      let total = 0;
      for (let i = Math.floor(from / hz); i <= Math.ceil(to / hz); i += 1) total += power[i];
      return total;
    };
    return { tone: sum(280, 320), harmonics: sum(880, 920) + sum(1480, 1520), noise: sum(4000, 8000) };
  });

/** Fine detail of ann's picture at bob (mean squared Laplacian of the grey image) and its mean colour. */
const picture = (): Promise<{ detail: number; rgb: number[] }> =>
  bob.evaluate(async () => {
    const w = window as any;
    if (!w.__eye) {
      const pub = [...[...w.room.remoteParticipants.values()][0].trackPublications.values()].find((p: any) => p.kind === 'video' && p.track);
      const video = Object.assign(document.createElement('video'), { srcObject: new MediaStream([pub.track.mediaStreamTrack]), muted: true, playsInline: true });
      await video.play();
      w.__eye = { video, canvas: Object.assign(document.createElement('canvas'), { width: 320, height: 180 }) };
    }
    const { video, canvas } = w.__eye;
    const g = canvas.getContext('2d', { willReadFrequently: true });
    let detail = 0;
    const rgb = [0, 0, 0];
    for (let n = 0; n < 5; n += 1) {
      await new Promise((r) => setTimeout(r, 150));
      g.drawImage(video, 0, 0, 320, 180);
      const { data } = g.getImageData(0, 0, 320, 180);
      const grey = (x: number, y: number) => {
        const i = (y * 320 + x) * 4;
        return 0.299 * data[i] + 0.587 * data[i + 1] + 0.114 * data[i + 2];
      };
      for (let y = 1; y < 179; y += 1) {
        for (let x = 1; x < 319; x += 1) {
          const lap = 4 * grey(x, y) - grey(x - 1, y) - grey(x + 1, y) - grey(x, y - 1) - grey(x, y + 1);
          detail += lap * lap;
        }
      }
      for (let i = 0; i < data.length; i += 4) for (let c = 0; c < 3; c += 1) rgb[c] += data[i + c];
    }
    return { detail: detail / (5 * 318 * 178), rgb: rgb.map((v) => v / (5 * 320 * 180)) };
  });

/** What ann's page holds open: audio contexts, canvas-captured tracks still live, GL contexts made. */
const held = () =>
  ann.evaluate(() => {
    const c = (window as any).__count;
    return { audioContexts: c.contexts.filter((x: AudioContext) => x.state !== 'closed').length, canvasTracks: c.canvasTracks.filter((t: MediaStreamTrack) => t.readyState === 'live').length, glContexts: c.gl };
  });

const settings = () => ann.locator('.call-view [role="dialog"]');

async function openSettings() {
  if (await settings().count()) return;
  await ann.locator('.call-view button[aria-label="Settings"]').click();
  await settings().waitFor();
}

async function axeFindings(selector: string): Promise<string[]> {
  if (!(await ann.evaluate(() => 'axe' in window))) await ann.addScriptTag({ content: await readFile(require.resolve('axe-core/axe.min.js'), 'utf8') });
  return ann.evaluate(async (root) => {
    const result = await (window as any).axe.run(document.querySelector(root), { resultTypes: ['violations'] });
    return result.violations.filter((v: any) => v.impact === 'serious' || v.impact === 'critical').map((v: any) => `${v.id}: ${v.nodes.map((n: any) => n.target.join(' ')).join(', ')}`);
  }, selector);
}

/** Screenshots in the default dark and in light (switched in place: a reload would end the call), axe in both. */
async function lookAt(name: string, selector: string) {
  for (const mode of ['dark', 'light']) {
    await ann.evaluate((m) => (document.documentElement.dataset.mode = m), mode);
    await ann.screenshot({ path: join(SHOTS, `${name}-${mode}.png`) });
    expect(await axeFindings(selector), `axe on ${name} (${mode})`).toEqual([]);
  }
  await ann.evaluate(() => delete document.documentElement.dataset.mode);
}

beforeAll(async () => {
  await mkdir(SHOTS, { recursive: true });
  const wav = join(repoRoot, 'e2e', 'logs', 'call-filters-microphone.wav');
  await writeFile(wav, toneInNoise());
  // STATIC_DIR: a developer's own build of the web UI while the shared one is being rebuilt.
  env = await startEnvironment('call-filters', { liveKit: true, ...(process.env.STATIC_DIR && { platformEnv: { STATIC_DIR: process.env.STATIC_DIR } }) });
  // The segmenter runs on WebGL: Chromium without a GPU draws it with SwiftShader.
  chromium = await launchChromium([...FAKE_MEDIA, `--use-file-for-fake-audio-capture=${wav}`, '--enable-unsafe-swiftshader', '--use-angle=swiftshader']);
  context = await signedInContext(chromium, env.platformUrl, 'ann@demo.test');
  ann = await context.newPage();
  await ann.addInitScript(() => {
    const count = { contexts: [] as AudioContext[], canvasTracks: [] as MediaStreamTrack[], gl: 0 };
    (window as any).__count = count;
    const Native = window.AudioContext;
    (window as any).AudioContext = class extends Native {
      constructor(options?: AudioContextOptions) {
        super(options);
        count.contexts.push(this);
      }
    };
    const capture = HTMLCanvasElement.prototype.captureStream;
    HTMLCanvasElement.prototype.captureStream = function (fps?: number) {
      const stream = capture.call(this, fps);
      count.canvasTracks.push(...stream.getTracks());
      return stream;
    };
    const getContext = HTMLCanvasElement.prototype.getContext as (this: HTMLCanvasElement, kind: string, options?: unknown) => unknown;
    (HTMLCanvasElement.prototype as any).getContext = function (this: HTMLCanvasElement, kind: string, options?: unknown) {
      const had = (this as any).__gl;
      const got = getContext.call(this, kind, options);
      if (got && kind.startsWith('webgl') && !had) {
        (this as any).__gl = true;
        count.gl += 1;
      }
      return got;
    };
  });
  await ann.goto(`${env.platformUrl}/`);
  await ann.locator('.sidebar').first().waitFor({ timeout: 60_000 });
}, 180_000);

afterAll(async () => {
  await chromium?.close();
  await env?.close();
});

it('bob receives the filtered sound and picture while ann turns the filters on, and nothing is left over after quick toggles', { timeout: 400_000 }, async () => {
  const chats = (await act({ as: 'ann', op: 'listChats', args: {} })).chats;
  const direct = chats.find((c: any) => c.users.length === 2 && c.users.some((u: any) => u.username === 'bob'));
  await ann.locator('nav.sidebar button', { hasText: 'Messages' }).first().click();
  await ann.locator('button.chat-row', { has: ann.locator('.name', { hasText: /^bob$/ }) }).click();
  await ann.locator('button[aria-label="Start video call"]').click();
  await ann.locator('.call-view').waitFor();
  const token = await act({ as: 'bob', op: 'getCallToken', args: { callType: 'chat', referenceId: direct.chat.id } });
  bob = await liveKitPeer(context, env.platformUrl, token);
  await eventually(
    () => bob.evaluate(() => [...(window as any).room.remoteParticipants.values()].flatMap((p: any) => [...p.trackPublications.values()]).filter((p: any) => p.track).length),
    (n) => n >= 2,
  );

  // Sound: each filter against the unfiltered sound just before it.
  const plain = await bands();
  const filterFiles = () => ann.evaluate(() => performance.getEntriesByType('resource').map((e) => new URL(e.name).pathname).filter((p) => /^\/(assets\/filters-|audio-worklets\/|mediapipe\/)/.test(p)));
  expect(await filterFiles(), 'filter code, worklet and model load only when a filter is first turned on').toEqual([]);
  expect(plain.tone).toBeGreaterThan(plain.noise / 100);
  await openSettings();
  await settings().getByRole('switch', { name: 'Noise Suppression' }).click();
  await expect.poll(() => settings().getByRole('switch', { name: 'Noise Suppression' }).getAttribute('aria-checked')).toBe('true');
  const denoised = await eventually(bands, (b) => b.noise < plain.noise / 4);
  expect(denoised.noise, 'noise suppression lowers the 4–8 kHz noise').toBeLessThan(plain.noise / 4);
  await settings().getByRole('switch', { name: 'Noise Suppression' }).click();
  await eventually(bands, (b) => b.noise > plain.noise / 2);

  const voice = settings().getByLabel('Voice Effect');
  await voice.selectOption('robot');
  const robot = await eventually(bands, (b) => b.harmonics / b.tone > (3 * plain.harmonics) / plain.tone);
  expect(robot.harmonics / robot.tone, 'the robot voice adds harmonics').toBeGreaterThan((3 * plain.harmonics) / plain.tone);
  await voice.selectOption('deep');
  const deep = await eventually(bands, (b) => b.noise / b.tone < plain.noise / plain.tone / 2);
  expect(deep.noise / deep.tone, 'the deep voice cuts the highs').toBeLessThan(plain.noise / plain.tone / 2);
  await voice.selectOption('high');
  // The codec and the capture's gain control take much of the shelf back: expect a clear, not a full, change.
  const high = await eventually(bands, (b) => b.tone / b.noise < plain.tone / plain.noise / 1.5);
  expect(high.tone / high.noise, 'the high voice lifts the highs over the low tone').toBeLessThan(plain.tone / plain.noise / 1.5);
  await voice.selectOption('none');
  const ratio = (b: Bands, top: keyof Bands, bottom: keyof Bands) => (b[top] / b[bottom]).toExponential(2);
  console.info(
    `received: noise ${plain.noise.toExponential(2)} → ${denoised.noise.toExponential(2)} with noise suppression; harmonics/tone ${ratio(plain, 'harmonics', 'tone')} → ${ratio(robot, 'harmonics', 'tone')} robot;` +
      ` noise/tone ${ratio(plain, 'noise', 'tone')} → ${ratio(deep, 'noise', 'tone')} deep; tone/noise ${ratio(plain, 'tone', 'noise')} → ${ratio(high, 'tone', 'noise')} high`,
  );

  // Picture: blur lowers the fine detail; a flat background picture replaces the frame around ann.
  const sharp = await picture();
  const background = settings().getByLabel('Background', { exact: true });
  await background.selectOption('blur');
  await settings().getByLabel('Blur strength').waitFor({ timeout: 60_000 });
  await lookAt('settings', '.call-view [role="dialog"]');
  const blurred = await eventually(picture, (p) => p.detail < sharp.detail / 3);
  console.info(`received picture detail ${sharp.detail.toFixed(1)} → ${blurred.detail.toFixed(1)} with blur`);
  expect(blurred.detail, 'blur lowers the fine detail').toBeLessThan(sharp.detail / 3);

  const purple = await ann.evaluate(() => {
    const canvas = Object.assign(document.createElement('canvas'), { width: 64, height: 36 });
    const g = canvas.getContext('2d')!;
    g.fillStyle = 'rgb(120, 40, 200)';
    g.fillRect(0, 0, 64, 36);
    return canvas.toDataURL('image/png').split(',')[1];
  });
  await background.selectOption('image');
  await settings().getByLabel('Background picture').setInputFiles({ name: 'purple.png', mimeType: 'image/png', buffer: Buffer.from(purple, 'base64') });
  const pictured = await eventually(picture, (p) => p.rgb[2] > p.rgb[1] + 60);
  expect(pictured.rgb[2] - pictured.rgb[1], 'the background picture shows').toBeGreaterThan(60);
  await background.selectOption('none');
  await eventually(picture, (p) => p.detail > sharp.detail / 2);

  // Twenty quick turns of each filter: afterwards, one graph at most, no stray canvas track, one GL context.
  const before = await held();
  for (let i = 0; i < 20; i += 1) {
    await settings().getByRole('switch', { name: 'Noise Suppression' }).click();
    await background.selectOption(i % 2 ? 'none' : 'blur');
  }
  await expect.poll(() => settings().getByRole('switch', { name: 'Noise Suppression' }).getAttribute('aria-checked'), { timeout: 30_000 }).toBe('false');
  await expect.poll(async () => (await held()).canvasTracks, { timeout: 30_000 }).toBe(0);
  const after = await held();
  expect(after.audioContexts, 'audio contexts left open').toBeLessThanOrEqual(before.audioContexts);
  expect(after.glContexts, 'GL contexts made by the toggles').toBe(before.glContexts);
  await eventually(picture, (p) => p.detail > sharp.detail / 2);
});

it("shows bob's active PNGTuber avatar while his camera is off, its mouth moving with his voice", { timeout }, async () => {
  const chats = (await act({ as: 'ann', op: 'listChats', args: {} })).chats;
  const direct = chats.find((c: any) => c.users.length === 2 && c.users.some((u: any) => u.username === 'bob'));
  const bobId = String(direct.users.find((u: any) => u.username === 'bob').id);
  await bob.evaluate(() => (window as any).room.disconnect());
  await bob.close();

  // Four mouth pictures, drawn in ann's page and uploaded through the image host as bob.
  const pngs = await ann.evaluate(() =>
    ['#444', '#884', '#c84', '#f84'].map((colour, mouth) => {
      const canvas = Object.assign(document.createElement('canvas'), { width: 64, height: 64 });
      const g = canvas.getContext('2d')!;
      g.fillStyle = '#fda';
      g.fillRect(0, 0, 64, 64);
      g.fillStyle = colour;
      g.fillRect(20, 40, 24, 4 + mouth * 6);
      return canvas.toDataURL('image/png').split(',')[1];
    }),
  );
  const pictures: string[] = [];
  for (const png of pngs) {
    const { id, url } = await act({ as: 'bob', op: 'authorizeImageUpload', args: { reason: 'ProfilePicture' } });
    const form = new FormData();
    form.set('file', new Blob([Buffer.from(png, 'base64')], { type: 'image/png' }), 'mouth.png');
    expect((await fetch(url, { method: 'POST', body: form })).status).toBe(200);
    await act({ as: 'bob', op: 'confirmImageUpload', args: id });
    pictures.push(`${env.platformUrl}/img/dev/${id}/avatar`);
  }
  const [mouthClosed, mouthSlight, mouthOpen, mouthWide] = pictures;
  const avatar = await act({ as: 'bob', op: 'createPngtuberAvatar', args: { name: 'Bob talking', mouthClosed, mouthSlight, mouthOpen, mouthWide, settings: { sensitivity: 1.5, bounce: { enabled: true } } } });
  await act({ as: 'bob', op: 'setActivePngtuber', args: avatar.id });

  const token = await act({ as: 'bob', op: 'getCallToken', args: { callType: 'chat', referenceId: direct.chat.id } });
  bob = await liveKitPeer(context, env.platformUrl, token);
  if (await settings().count()) await ann.locator('.call-view [role="dialog"] button[aria-label="Close"]').click();
  const tile = ann.locator(`.call-view .tile[data-identity="${bobId}"]`);
  await tile.locator('.pngtuber img.loaded').waitFor({ timeout: 30_000 });
  expect(await tile.locator('.pngtuber img').getAttribute('alt')).toBe('Bob talking');
  const metadata = await bob.evaluate(() => JSON.parse((window as any).room.localParticipant.metadata).pngtuber.name);
  expect(metadata).toBe('Bob talking');

  // The mouth opens while bob's tone plays and closes when he mutes.
  const mouth = async () => (await tile.locator('.pngtuber').getAttribute('data-mouth')) ?? '';
  expect(await eventually(mouth, (m) => m !== 'closed' && m !== ''), 'mouth while bob talks').not.toBe('closed');
  await bob.evaluate(() => (window as any).room.localParticipant.setMicrophoneEnabled(false));
  expect(await eventually(mouth, (m) => m === 'closed'), 'mouth once bob is muted').toBe('closed');
  await lookAt('avatar', '.call-view');
});

it('loads the shipped segmenter and denoiser in the desktop app, under its content policy', { timeout }, async () => {
  let app: Desktop | undefined;
  try {
    app = await env.launch();
    await signIn(app, env.platformUrl, 'ann@demo.test');
    // The services come from the chunk the call view loads on the first filter; its exports are
    // minified, so they are found by what they can do. The import must be the page's own: the
    // function travels as text.
    const chunk = readdirSync(join(process.env.STATIC_DIR ?? join(repoRoot, 'web-ui', 'dist'), 'assets')).find((n) => /^filters-.*\.js$/.test(n));
    const load = Object.assign(() => true, { toString: () => `async (path) => { window.filtersModule = await imp${''}ort(path); return true; }` });
    await app.evaluate(load as unknown as (path: string) => boolean, `/assets/${chunk}`);
    const loaded = await app.evaluate(async () => {
      let video: any;
      let audio: any;
      for (const value of Object.values((window as any).filtersModule as Record<string, unknown>)) {
        if (typeof value !== 'function' || value.length !== 0) continue;
        try {
          const made = (value as () => any)();
          if (made?.setBackgroundMode) video = made;
          if (made?.setNoiseSuppression) audio = made;
        } catch {
          // Not a service maker.
        }
      }
      const context = new AudioContext();
      const tone = context.createMediaStreamDestination();
      context.createOscillator().connect(tone);
      await audio.initialize(tone.stream);
      const result = { segmenter: await video.loadSegmentationModel(), denoiser: await audio.loadRNNoise() };
      audio.dispose();
      video.dispose();
      await context.close();
      return result;
    });
    expect(loaded).toEqual({ segmenter: true, denoiser: true });
  } finally {
    await app?.quit();
  }
});

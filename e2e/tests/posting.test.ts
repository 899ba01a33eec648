// Writing posts in the real app, in one launch: bob publishes a post with two pictures from the
// Hot page and it opens with the pictures from the image host; he uploads a generated 20 s video,
// sees its frame, and the published post plays it; a large video whose upload is cut off by a
// platform restart goes on from what the platform held. Screenshots of the creator with an upload
// in progress, in a light and a dark theme, land in e2e/logs/posting-screens/.
import { execFileSync } from 'node:child_process';
import { mkdir } from 'node:fs/promises';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { repoRoot, startEnvironment, type Desktop, type Environment } from '../harness/desktop.ts';
import { devAct } from '../harness/observe.ts';
import { axeFindings, saveScreenshot } from '../harness/readability.ts';
import { click, signedInAs, signIn, until } from '../harness/signin.ts';

const SHOTS = join(repoRoot, 'e2e', 'logs', 'posting-screens');
const MEDIA = join(repoRoot, 'e2e', 'logs', 'posting-media');
const timeout = 180_000;

let env: Environment;
let app: Desktop;

function ffmpeg(...args: string[]): void {
  execFileSync('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-y', ...args]);
}

/** Like `until`, for steps that move whole pieces of a video (slow on a busy machine). */
async function slowly<T, A extends unknown[]>(what: string, ms: number, fn: (...args: A) => T, ...args: A): Promise<NonNullable<T>> {
  const deadline = Date.now() + ms;
  for (;;) {
    const value = await app.evaluate(fn, ...args).catch(() => undefined);
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 250));
  }
}

/** Opens the creator from the Hot page. */
async function openCreator(): Promise<void> {
  await click(app, '//button[contains(@class,"new-post")]');
  await until(app, 'the creator', () => (document.querySelector('dialog.post-creator-dialog[open] textarea') ? true : null));
}

/** Hands files to the creator's file chooser, as picking them would. */
async function attach(...paths: string[]): Promise<void> {
  // The chooser is hidden behind its button; WebDriver hands files only to a visible input.
  await app.evaluate(() => document.querySelector('dialog.post-creator-dialog input[type=file]')?.classList.remove('visually-hidden'));
  await (await app.browser.$('dialog.post-creator-dialog input[type=file]')).setValue(paths.join('\n'));
  await app.evaluate(() => document.querySelector('dialog.post-creator-dialog input[type=file]')?.classList.add('visually-hidden'));
}

const tileStates = () => app.evaluate(() => [...document.querySelectorAll<HTMLElement>('dialog.post-creator-dialog .tile')].map((t) => t.dataset.state ?? ''));

async function write(text: string): Promise<void> {
  const area = await app.browser.$('dialog.post-creator-dialog textarea');
  await area.setValue(text);
}

async function submit(): Promise<void> {
  await click(app, '//dialog[contains(@class,"post-creator-dialog")]//button[@type="submit"]');
}

/** The post page the creator opens after publishing, for uploads that take their time. */
const publishedPostSlowly = (text: string) =>
  slowly(`the published post "${text}"`, 150_000, (t: string) => {
    const entry = [...document.querySelectorAll('.entry.focus')].find((e) => e.querySelector('.body')?.textContent?.includes(t));
    return entry && !document.querySelector('dialog.post-creator-dialog[open]') ? true : null;
  }, text);

/** The post page the creator opens after publishing: its path and the post's body text. */
const publishedPost = (text: string) =>
  until(app, `the published post "${text}"`, (t: string) => {
    const path = localStorage.getItem('currentPath') ?? '';
    const entry = [...document.querySelectorAll('.entry.focus')].find((e) => e.querySelector('.body')?.textContent?.includes(t));
    return path.startsWith('/t/') && entry && !document.querySelector('dialog.post-creator-dialog[open]') ? path : null;
  }, text);

async function myPost(text: string): Promise<any> {
  const bob = (await devAct(env.platformUrl, { as: 'bob', op: 'getUser', args: 'bob' })) as any;
  const page = (await devAct(env.platformUrl, { as: 'bob', op: 'listUserPostsWithMeta', args: { user: bob.id } })) as any;
  const post = page.posts.find((p: any) => String(p.body ?? '').includes(text));
  return { post, files: page.files.filter((f: any) => post?.attachments.includes(f.id)) };
}

beforeAll(async () => {
  await mkdir(SHOTS, { recursive: true });
  await mkdir(MEDIA, { recursive: true });
  ffmpeg('-f', 'lavfi', '-i', 'testsrc2=size=800x450', '-frames:v', '1', join(MEDIA, 'one.png'));
  ffmpeg('-f', 'lavfi', '-i', 'mandelbrot=size=640x480', '-frames:v', '1', join(MEDIA, 'two.jpg'));
  ffmpeg('-f', 'lavfi', '-i', 'testsrc2=size=320x240:rate=25', '-f', 'lavfi', '-i', 'sine=frequency=330', '-t', '20',
    '-c:v', 'libx264', '-preset', 'veryfast', '-pix_fmt', 'yuv420p', '-c:a', 'aac', '-shortest', join(MEDIA, 'twenty.mp4'));
  // Uncompressed, so it is large (about 154 MB: five pieces) while quick to make.
  ffmpeg('-f', 'lavfi', '-i', 'testsrc2=size=320x240:rate=25', '-t', '40', '-c:v', 'rawvideo', '-pix_fmt', 'uyvy422', join(MEDIA, 'large.mov'));
  env = await startEnvironment('posting', { restartablePlatform: true });
  app = await env.launch();
  await signIn(app, env.platformUrl, 'bob@demo.test');
  expect(await signedInAs(app, 'bob')).toBe('@bob');
  await click(app, '//nav[contains(@class,"sidebar")]//*[(self::button or self::a) and .//*[normalize-space()="Hot"]]');
}, timeout);
afterAll(async () => {
  await app?.quit();
  await env?.close();
});

describe('writing a post', () => {
  it('publishes two pictures: the post opens with them from the image host and is on the Hot feed', { timeout }, async () => {
    await openCreator();
    await write('Two pictures from the test run');
    await attach(join(MEDIA, 'one.png'), join(MEDIA, 'two.jpg'));
    await until(app, 'both previews', () => {
      const imgs = [...document.querySelectorAll<HTMLImageElement>('dialog.post-creator-dialog .tile img')];
      return imgs.length === 2 && imgs.every((i) => i.complete && i.naturalWidth > 0) ? true : null;
    });
    expect(await axeFindings(app, 'dialog.post-creator-dialog')).toEqual([]);
    await submit();
    const path = await publishedPost('Two pictures from the test run');
    expect(path).toMatch(/^\/t\/[1-9A-HJ-NP-Za-km-z]+$/);
    const pictures = await until(app, 'the pictures from the image host', () => {
      const imgs = [...document.querySelectorAll<HTMLImageElement>('.entry.focus .attachments img')];
      return imgs.length === 2 && imgs.every((i) => i.complete && i.naturalWidth > 0) ? imgs.map((i) => i.src) : null;
    });
    expect(pictures!.every((src) => src.startsWith(`${env.platformUrl}/img/`))).toBe(true);

    const { post, files } = await myPost('Two pictures from the test run');
    expect(files.map((f: any) => [f.type, f.status, f.width])).toEqual([['image/png', 'ready', 800], ['image/jpeg', 'ready', 640]]);
    const hot = (await devAct(env.platformUrl, { as: 'ann', op: 'listHotPosts', args: { page: 1, range: 'year' } })) as any;
    // Just published, it leads the Hot feed.
    expect(hot.threads[0].focus).toBe(post.id);
  });

  it('uploads a 20 s video, shows its frame, and the published post plays it', { timeout }, async () => {
    await click(app, '//nav[contains(@class,"sidebar")]//*[(self::button or self::a) and .//*[normalize-space()="Hot"]]');
    await openCreator();
    await write('A twenty second test card');
    await attach(join(MEDIA, 'twenty.mp4'));
    await until(app, 'the video frame', () => {
      const img = document.querySelector<HTMLImageElement>('dialog.post-creator-dialog .tile img[alt]');
      return img?.complete && img.naturalWidth > 0 ? img.alt : null;
    });
    await submit();
    await publishedPost('A twenty second test card');
    const { files } = await myPost('A twenty second test card');
    expect(files[0]).toMatchObject({ supertype: 'video', status: 'ready', width: 320, height: 240 });
    expect(files[0].duration).toBeGreaterThan(19);
    // The feed's player plays it from the processed HLS.
    await click(app, '//*[contains(@class,"entry") and contains(@class,"focus")]//button[contains(@class,"play") or @aria-label="Play"]');
    const time = await until(app, 'the video playing', () => {
      const video = document.querySelector<HTMLVideoElement>('.entry.focus video');
      return video && video.currentTime > 0.5 ? video.currentTime : null;
    });
    expect(time).toBeGreaterThan(0.5);
  });

  it('goes on with a cut-off upload from what the platform held, not from zero', { timeout }, async () => {
    await click(app, '//nav[contains(@class,"sidebar")]//*[(self::button or self::a) and .//*[normalize-space()="Hot"]]');
    await openCreator();
    await write('A large video that survives a restart');
    await attach(join(MEDIA, 'large.mov'));
    await until(app, 'the video ready to send', () => (document.querySelector('dialog.post-creator-dialog .tile[data-state="local"]') ? true : null));
    await submit();
    // The first of two pieces is held: cut the platform off while the second goes out.
    const started = Date.now();
    const held = await slowly('the first piece held', 120_000, () => {
      const bar = document.querySelector('dialog.post-creator-dialog [role=progressbar]');
      const now = Number(bar?.getAttribute('aria-valuenow') ?? 0);
      return now >= 15 ? now : null;
    });
    console.log(`first piece held after ${Date.now() - started} ms`);
    await env.stopPlatform();
    for (const [theme, mode] of [['winter', 'light'], ['default', 'dark']] as const) {
      await app.evaluate((t: string, m: string) => {
        document.documentElement.dataset.theme = t;
        document.documentElement.dataset.mode = m;
      }, theme, mode);
      await saveScreenshot(app, join(SHOTS, `creator-uploading-${mode}.png`));
    }
    expect(await axeFindings(app, 'dialog.post-creator-dialog')).toEqual([]);
    await new Promise((r) => setTimeout(r, 3000));
    await env.startPlatform();
    const seen: number[] = [];
    await slowly('the post published', 150_000, (want: string) => {
      const bar = document.querySelector('dialog.post-creator-dialog [role=progressbar]');
      if (bar) (window as any).__seen = [...((window as any).__seen ?? []), Number(bar.getAttribute('aria-valuenow'))];
      const entry = [...document.querySelectorAll('.entry.focus')].find((e) => e.querySelector('.body')?.textContent?.includes(want));
      return entry && !document.querySelector('dialog.post-creator-dialog[open]') ? true : null;
    }, 'A large video that survives a restart');
    seen.push(...(await app.evaluate(() => ((window as any).__seen ?? []) as number[])));
    // After the restart the progress never fell back below what was held before it.
    expect(Math.min(...seen)).toBeGreaterThanOrEqual(held);
    const { files } = await myPost('A large video that survives a restart');
    expect(files[0]).toMatchObject({ supertype: 'video', status: 'ready' });
  });

  it('offers Resume for a post whose upload closing the app cut off, and publishes it', { timeout }, async () => {
    await click(app, '//nav[contains(@class,"sidebar")]//*[(self::button or self::a) and .//*[normalize-space()="Hot"]]');
    await openCreator();
    await write('Resumed after closing the app');
    await attach(join(MEDIA, 'large.mov'));
    await slowly('the video ready to send', 30_000, () => (document.querySelector('dialog.post-creator-dialog .tile[data-state="local"]') ? true : null));
    await submit();
    await slowly('the first piece held', 120_000, () => Number(document.querySelector('dialog.post-creator-dialog [role=progressbar]')?.getAttribute('aria-valuenow') ?? 0) >= 15 || null);
    await env.stopPlatform();
    const dataDir = app.dataDir;
    await app.quit();
    await env.startPlatform();
    app = await env.launch({ dataDir });
    await slowly('the offer to resume', 60_000, () => (document.querySelector('.pending[role=region]') ? true : null));
    for (const [theme, mode] of [['winter', 'light'], ['default', 'dark']] as const) {
      await app.evaluate((t: string, m: string) => {
        document.documentElement.dataset.theme = t;
        document.documentElement.dataset.mode = m;
      }, theme, mode);
      await saveScreenshot(app, join(SHOTS, `resume-offer-${mode}.png`));
      expect(await axeFindings(app, '.pending')).toEqual([]);
    }
    await click(app, '//*[contains(@class,"pending")]//button[normalize-space()="Resume"]');
    await publishedPostSlowly('Resumed after closing the app');
    const { files } = await myPost('Resumed after closing the app');
    expect(files[0]).toMatchObject({ supertype: 'video', status: 'ready' });
  });
});

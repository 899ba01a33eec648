// The hot feed on the real app, in one launch: bob reads the seeded posts with their pictures,
// scrolls until the list reveals the rest, hearts a post (and sees a refused heart roll back),
// opens a post by its code and comes back to the same place, and walks a post's pictures in the
// viewer by keyboard. Screenshots in a light and a dark theme land in e2e/logs/feed-screens/.
import { mkdir } from 'node:fs/promises';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { repoRoot, startEnvironment, type Desktop, type Environment } from '../harness/desktop.ts';
import { devAct } from '../harness/observe.ts';
import { axeFindings, LOOK_THEMES, reloadInTheme, saveScreenshot } from '../harness/readability.ts';
import { click, signedInAs, signIn, until } from '../harness/signin.ts';

const SHOTS = join(repoRoot, 'e2e', 'logs', 'feed-screens');
const timeout = 120_000;

let env: Environment;
let app: Desktop;

const settled = () => app.evaluate(() => new Promise<boolean>((done) => requestAnimationFrame(() => requestAnimationFrame(() => done(true)))));
const revealed = () => app.evaluate(() => Number(document.querySelector<HTMLElement>('.post-list')?.dataset.revealed ?? 0));
const scrollTo = (top: number) =>
  app.evaluate((y: number) => {
    const scroller = document.querySelector<HTMLElement>('.main-scroller')!;
    scroller.scrollTop = y;
    return scroller.scrollTop;
  }, top);

/** Brings the post whose body contains `text` into the DOM and view; answers its author's name. */
async function showPost(text: string): Promise<string> {
  for (let y = 0; y < 40_000; y += 600) {
    await scrollTo(y);
    await settled();
    const found = await app.evaluate((t: string) => {
      const entry = [...document.querySelectorAll('.entry.focus')].find((e) => e.querySelector('.body')?.textContent?.includes(t));
      if (!entry) return null;
      entry.scrollIntoView({ block: 'center' });
      return entry.querySelector('.username')?.textContent ?? '';
    }, text);
    if (found !== null) {
      await settled();
      return found;
    }
  }
  throw new Error(`no post with "${text}" in the feed`);
}

/** The heart of the post whose body contains `text`: its score and whether it reads as pressed. */
const heartOf = (text: string) =>
  app.evaluate((t: string) => {
    const entry = [...document.querySelectorAll('.entry.focus')].find((e) => e.querySelector('.body')?.textContent?.includes(t));
    const heart = entry?.querySelector('.heart');
    return heart ? { score: Number(heart.querySelector('.score')?.textContent), pressed: heart.getAttribute('aria-pressed') } : null;
  }, text);

const clickHeart = (text: string) =>
  app.evaluate((t: string) => {
    const entry = [...document.querySelectorAll('.entry.focus')].find((e) => e.querySelector('.body')?.textContent?.includes(t));
    (entry?.querySelector('.heart') as HTMLElement | null)?.click();
  }, text);

beforeAll(async () => {
  await mkdir(SHOTS, { recursive: true });
  env = await startEnvironment('feed');
  app = await env.launch();
  await signIn(app, env.platformUrl, 'bob@demo.test');
  expect(await signedInAs(app, 'bob')).toBe('@bob');
  await click(app, '//nav[contains(@class,"sidebar")]//*[(self::button or self::a) and .//*[normalize-space()="Hot"]]');
});
afterAll(async () => {
  await app?.quit();
  await env?.close();
});

describe('the hot feed', () => {
  it('shows the seeded posts with their pictures, twenty first and the rest on scrolling', { timeout }, async () => {
    const first = (await until(app, 'the first posts with pictures', () => {
      const pictures = [...document.querySelectorAll<HTMLImageElement>('.attachments img')].filter((img) => img.complete && img.naturalWidth > 0);
      const list = document.querySelector<HTMLElement>('.post-list');
      return list && pictures.length > 0 ? { total: Number(list.dataset.total), posts: document.querySelectorAll('.entry.focus').length } : null;
    }))!;
    // bob is not in the private staff room, so its post is not among the seeded ones he sees.
    expect(first.total).toBe(24);
    expect(await revealed()).toBe(20);
    expect(first.posts).toBeGreaterThan(0);
    expect(first.posts).toBeLessThan(20);

    for (let i = 0; i < 40 && (await revealed()) < 24; i++) {
      await app.evaluate(() => {
        const s = document.querySelector<HTMLElement>('.main-scroller')!;
        s.scrollTop = s.scrollHeight;
      });
      await new Promise((r) => setTimeout(r, 150));
    }
    expect(await revealed()).toBe(24);
    // However far down, only the posts near the view are in the DOM.
    expect(await app.evaluate(() => document.querySelectorAll('.entry').length)).toBeLessThan(16);
  });

  it('moves the heart at once and keeps it when the platform agrees', { timeout }, async () => {
    await showPost('Coffee count');
    // bob wrote that one: his own heart is disabled. Heart esme's replay link instead.
    expect(await app.evaluate(() => document.querySelector<HTMLButtonElement>('.entry.focus .heart:disabled') !== null)).toBe(true);
    await showPost('Full replay with commentary');
    const before = (await heartOf('Full replay with commentary'))!;
    expect(before.pressed).toBe('false');
    await clickHeart('Full replay with commentary');
    expect(await heartOf('Full replay with commentary')).toEqual({ score: before.score + 1, pressed: 'true' });
    const thread = (await devAct(env.platformUrl, { as: 'bob', op: 'listUserPostsWithMeta', args: { user: await userId('esme') } })) as any;
    const replay = thread.posts.find((p: any) => String(p.body).includes('Full replay'));
    expect(thread.reactions.some((r: any) => r.postId === replay.id && r.type === '👍')).toBe(true);
    expect(Number(replay.score)).toBe(before.score + 1);
  });

  it('rolls a refused heart back and says so', { timeout }, async () => {
    const author = await showPost('Trail run before sunrise');
    const before = (await heartOf('Trail run before sunrise'))!;
    // The post goes away on the platform while bob still sees it: his heart is refused.
    const posts = (await devAct(env.platformUrl, { as: author, op: 'listUserPostsWithMeta', args: { user: await userId(author) } })) as any;
    const gone = posts.posts.find((p: any) => String(p.body).includes('Trail run'));
    await devAct(env.platformUrl, { as: author, op: 'deletePost', args: gone.id });
    await clickHeart('Trail run before sunrise');
    // Taking back a heart bob had given fails with its own text.
    const text = before.pressed === 'true' ? 'Failed to remove reaction' : 'Failed to react';
    const toast = await until(app, 'the failure toast', (t: string) => [...document.querySelectorAll('.app-toast.error')].map((e) => e.textContent ?? '').find((e) => e.includes(t)) ?? null, text);
    expect(toast).toContain(text);
    expect(await heartOf('Trail run before sunrise')).toEqual(before);
  });

  it('opens a post by its code and comes back to the same place', { timeout }, async () => {
    await showPost('Beat Medium Maddy');
    const top = await app.evaluate(() => document.querySelector<HTMLElement>('.main-scroller')!.scrollTop);
    expect(top).toBeGreaterThan(0);
    await app.evaluate(() => {
      const entry = [...document.querySelectorAll('.entry.focus')].find((e) => e.querySelector('.body')?.textContent?.includes('Beat Medium Maddy'));
      (entry?.querySelector('.body') as HTMLElement).click();
    });
    const path = await until(app, 'the post page', () => (document.querySelector('.feed-back') && document.querySelector('.entry.focus') ? localStorage.getItem('currentPath') : null));
    expect(path).toMatch(/^\/t\/[1-9A-HJ-NP-Za-km-z]+$/);
    expect(await app.evaluate(() => document.querySelectorAll('.entry.focus').length)).toBe(1);
    await click(app, '.feed-back');
    const back = (await until(app, 'the hot feed again', () => {
      const scroller = document.querySelector<HTMLElement>('.main-scroller')!;
      return document.querySelector('.post-list') && !document.querySelector('.feed-back') ? scroller.scrollTop : null;
    }))!;
    expect(Math.abs(back - top)).toBeLessThan(4);
  });

  it('shows a post’s pictures in the viewer: ←/→ move, Escape closes and gives the focus back', { timeout }, async () => {
    await showPost('Three dusk gradients');
    await app.evaluate(() => {
      const entry = [...document.querySelectorAll('.entry.focus')].find((e) => e.querySelector('.body')?.textContent?.includes('Three dusk gradients'));
      const first = entry?.querySelector<HTMLElement>('.attachments .image');
      first?.focus();
      first?.click();
    });
    const position = () => app.evaluate(() => (document.querySelector<HTMLDialogElement>('dialog.viewer')?.open ? document.querySelector('.viewer .position')?.textContent : null));
    expect(await until(app, 'the viewer', () => document.querySelector<HTMLDialogElement>('dialog.viewer')?.open || null)).toBe(true);
    expect(await position()).toBe('Picture 1 of 3');
    await app.browser.keys(['ArrowRight']);
    expect(await position()).toBe('Picture 2 of 3');
    await app.browser.keys(['ArrowRight']);
    await app.browser.keys(['ArrowRight']);
    expect(await position()).toBe('Picture 3 of 3');
    await app.browser.keys(['ArrowLeft']);
    expect(await position()).toBe('Picture 2 of 3');
    await until(app, 'the picture', () => document.querySelector<HTMLImageElement>('.viewer .stage img')?.complete || null);
    await saveScreenshot(app, join(SHOTS, 'viewer.png'));
    expect(await axeFindings(app, 'dialog.viewer'), 'axe on the viewer').toEqual([]);
    await app.browser.keys(['Escape']);
    expect(await position()).toBeNull();
    expect(await app.evaluate(() => document.activeElement?.classList.contains('image') ?? false)).toBe(true);
  });

  it('passes axe and is captured in a light and a dark theme', { timeout }, async () => {
    for (const [theme, mode] of LOOK_THEMES) {
      await reloadInTheme(app, theme, mode);
      await until(app, 'the feed after reload', () => [...document.querySelectorAll<HTMLImageElement>('.attachments img')].some((img) => img.complete && img.naturalWidth > 0) || null);
      await settled();
      await new Promise((r) => setTimeout(r, 800));
      await saveScreenshot(app, join(SHOTS, `feed-${mode}.png`));
      expect(await axeFindings(app, '.feed-page'), `axe on the feed (${mode})`).toEqual([]);
      // Further down: text-only posts, hearts given and not, links and mentions.
      await showPost("I'm in!");
      await until(app, 'entrances to finish', () =>
        document.getAnimations().every((a) => a.playState !== 'running' || !((a.effect as KeyframeEffect | null)?.target as Element | null)?.closest('.post-list')),
      );
      await saveScreenshot(app, join(SHOTS, `feed-${mode}-lower.png`));
      expect(await axeFindings(app, '.feed-page'), `axe further down the feed (${mode})`).toEqual([]);
    }
  });
});

async function userId(username: string): Promise<string> {
  const user = (await devAct(env.platformUrl, { as: username, op: 'getUser', args: username })) as any;
  return String(user.id);
}

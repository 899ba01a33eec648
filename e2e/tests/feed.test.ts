// The hot feed on the real app, in one launch: bob reads the seeded posts with their pictures,
// scrolls until the list reveals the rest, hearts a post (and sees a refused heart roll back),
// opens a post by its code and comes back to the same place, walks a post's pictures in the
// viewer by keyboard, plays a video (keys, and the mini player across pages), and follows and
// befriends an author from the post's menu. Screenshots in a light and a dark theme land in
// e2e/logs/feed-screens/.
import { mkdir } from 'node:fs/promises';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { repoRoot, startEnvironment, type Desktop, type Environment } from '../harness/desktop.ts';
import { devAct, eventually } from '../harness/observe.ts';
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
      // Hot leads with the newest posts, which may have no pictures: wait for the list and for what pictures it shows.
      await until(app, 'the feed after reload', () => (document.querySelector('.post-list .entry.focus') && [...document.querySelectorAll<HTMLImageElement>('.attachments img')].every((img) => img.complete)) || null);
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

describe('videos and relationships', () => {
  const videoState = () =>
    app.evaluate(() => {
      const video = document.querySelector<HTMLVideoElement>('.video-player[data-playback-id="demo-mandelbrot"] video');
      return video ? { time: video.currentTime, paused: video.paused, duration: video.duration } : null;
    });
  const sidebar = (name: string) => `//nav[contains(@class,"sidebar")]//*[(self::button or self::a) and .//*[normalize-space()="${name}"]]`;
  const relationOf = (text: string) =>
    app.evaluate((t: string) => {
      const entry = [...document.querySelectorAll('.entry.focus')].find((e) => e.querySelector('.body')?.textContent?.includes(t));
      return entry?.querySelector('.relation')?.textContent?.trim() ?? null;
    }, text);
  const chooseRelation = (text: string, item: string) =>
    app.evaluate(
      async (t: string, name: string) => {
        const entry = [...document.querySelectorAll('.entry.focus')].find((e) => e.querySelector('.body')?.textContent?.includes(t));
        entry?.querySelector<HTMLElement>('.relation')?.click();
        await new Promise((r) => requestAnimationFrame(r));
        const choice = [...(entry?.querySelectorAll<HTMLElement>('[role="menuitem"]') ?? [])].find((b) => b.textContent?.trim() === name);
        choice?.click();
        return choice !== undefined;
      },
      text,
      item,
    );

  // Other posts' players may be in the page too: the Mandelbrot one is meant throughout.
  it('plays a seeded video: time advances, the keys seek and pause, and the mini player carries it across pages and back', { timeout }, async () => {
    await showPost('fractal screensaver');
    await until(app, 'the video ready to play', () => document.querySelector('.video-player[data-playback-id="demo-mandelbrot"] .big-play') !== null || null);
    // A real click: the web view lets only a video the user started play with sound.
    await click(app, '.video-player[data-playback-id="demo-mandelbrot"] .big-play');
    const started = (await until(app, 'the video playing', () => {
      const video = document.querySelector<HTMLVideoElement>('.video-player[data-playback-id="demo-mandelbrot"] video');
      return video && !video.paused && video.currentTime > 0.3 ? video.currentTime : null;
    }))!;
    expect((await videoState())!.time).toBeGreaterThanOrEqual(started);

    await app.evaluate(() => document.querySelector<HTMLElement>('.video-player[data-playback-id="demo-mandelbrot"]')!.focus());
    await app.browser.keys(['5']);
    const half = (await videoState())!;
    expect(Math.abs(half.time - half.duration / 2)).toBeLessThan(1);
    await app.browser.keys(['k']);
    expect(await until(app, 'paused by K', () => document.querySelector<HTMLVideoElement>('.video-player[data-playback-id="demo-mandelbrot"] video')?.paused || null)).toBe(true);
    await app.browser.keys(['0']);
    expect((await videoState())!.time).toBeLessThan(0.5);
    await app.browser.keys(['k']);
    await until(app, 'playing again', () => (document.querySelector<HTMLVideoElement>('.video-player[data-playback-id="demo-mandelbrot"] video')?.paused === false) || null);

    // Leaving the page while it plays hands the video to the mini player, which keeps playing.
    await click(app, sidebar('Messages'));
    const carried = (await until(app, 'the mini player playing', () => {
      const video = document.querySelector<HTMLVideoElement>('.mini-player video');
      return video && !video.paused && video.currentTime > 0.2 ? video.currentTime : null;
    }))!;
    expect(await app.evaluate(() => localStorage.getItem('currentPath'))).not.toMatch(/^\/t\//);
    await until(app, 'the mini player moving on', (from: number) => (document.querySelector<HTMLVideoElement>('.mini-player video')?.currentTime ?? 0) > from + 0.3 || null, carried);

    await click(app, '.mini-player button[aria-label="Back to post"]');
    const path = await until(app, 'the post again', () => (document.querySelector('.feed-back') ? localStorage.getItem('currentPath') : null));
    expect(path).toMatch(/^\/t\//);
    expect(await app.evaluate(() => document.querySelector('.mini-player'))).toBeNull();
    const resumed = (await until(app, 'the post playing on', () => {
      const video = document.querySelector<HTMLVideoElement>('.video-player[data-playback-id="demo-mandelbrot"] video');
      return video && !video.paused && video.currentTime > 0 ? video.currentTime : null;
    }))!;
    expect(resumed).toBeGreaterThanOrEqual(carried);
    await app.evaluate(() => document.querySelector<HTMLVideoElement>('.video-player[data-playback-id="demo-mandelbrot"] video')?.pause());
  });

  it('follows and befriends a post’s author from its menu, and the platform keeps both', { timeout }, async () => {
    await click(app, sidebar('Hot'));
    await showPost('Full replay with commentary');
    expect(await relationOf('Full replay with commentary')).toBe('add');
    expect(await chooseRelation('Full replay with commentary', 'Follow')).toBe(true);
    expect(await until(app, 'followed', (t: string) => {
      const entry = [...document.querySelectorAll('.entry.focus')].find((e) => e.querySelector('.body')?.textContent?.includes(t));
      return entry?.querySelector('.relation')?.textContent?.trim() === 'followed' || null;
    }, 'Full replay with commentary')).toBe(true);
    const esme = await userId('esme');
    expect(await eventually(() => devAct(env.platformUrl, { as: 'bob', op: 'amIFollowing', args: esme }), (v) => (v as unknown) === true)).toBe(true);

    expect(await chooseRelation('Full replay with commentary', 'Add friend')).toBe(true);
    const bob = await userId('bob');
    expect(await eventually(() => devAct(env.platformUrl, { as: 'bob', op: 'getFriendshipStatus', args: esme }), (v) => (v as any)?.status === 'pending_outgoing')).toMatchObject({ status: 'pending_outgoing' });
    await devAct(env.platformUrl, { as: 'esme', op: 'acceptFriendRequest', args: bob });

    await app.evaluate(() => {
      (window as unknown as { oldPage?: boolean }).oldPage = true;
      setTimeout(() => location.reload(), 0);
    });
    await until(app, 'the feed after reload', () => (!(window as unknown as { oldPage?: boolean }).oldPage && document.querySelector('.post-list')) || null);
    await showPost('Full replay with commentary');
    expect(await until(app, 'friends after reload', (t: string) => {
      const entry = [...document.querySelectorAll('.entry.focus')].find((e) => e.querySelector('.body')?.textContent?.includes(t));
      return entry?.querySelector('.relation')?.textContent?.trim() === 'friend' || null;
    }, 'Full replay with commentary')).toBe(true);
  });

  it('shows a post’s earlier bodies after its author edited it', { timeout }, async () => {
    const bob = await userId('bob');
    const posts = (await devAct(env.platformUrl, { as: 'bob', op: 'listUserPostsWithMeta', args: { user: bob } })) as any;
    const coffee = posts.posts.find((p: any) => String(p.body).includes('Coffee count'));
    await devAct(env.platformUrl, { as: 'bob', op: 'editPost', args: { id: coffee.id, body: 'Coffee count today: too many' } });
    await app.evaluate(() => {
      (window as unknown as { oldPage?: boolean }).oldPage = true;
      setTimeout(() => location.reload(), 0);
    });
    await until(app, 'the feed after reload', () => (!(window as unknown as { oldPage?: boolean }).oldPage && document.querySelector('.post-list')) || null);
    await showPost('Coffee count today');
    const history = await app.evaluate(async () => {
      const entry = [...document.querySelectorAll('.entry.focus')].find((e) => e.querySelector('.body')?.textContent?.includes('Coffee count today'));
      entry?.querySelector<HTMLElement>('button.edited')?.click();
      await new Promise((r) => requestAnimationFrame(r));
      return [...(entry?.querySelectorAll('.history li .body') ?? [])].map((b) => b.textContent?.trim());
    });
    expect(history).toEqual([String(coffee.body).replace(/<[^>]+>/g, '').trim()]);
  });

  it('shows the player with its settings, the mini player and the relationship menu readably in a light and a dark theme', { timeout }, async () => {
    for (const [theme, mode] of LOOK_THEMES) {
      // A mark on the old page tells it apart from the reloaded one.
      await app.evaluate(() => void ((window as unknown as { oldPage?: boolean }).oldPage = true));
      await reloadInTheme(app, theme, mode);
      await until(app, 'the feed after reload', () => (!(window as unknown as { oldPage?: boolean }).oldPage && document.querySelector('.post-list')) || null);
      await showPost('fractal screensaver');
      await until(app, 'the video ready to play', () => document.querySelector('.video-player .big-play') !== null || null);
      await app.evaluate(() => document.querySelector<HTMLElement>('.video-player button[aria-label="Settings"]')!.click());
      await settled();
      await saveScreenshot(app, join(SHOTS, `player-${mode}.png`));
      expect(await axeFindings(app, '.video-player'), `axe on the player (${mode})`).toEqual([]);
      await app.evaluate(() => document.querySelector<HTMLElement>('.video-player button[aria-label="Settings"]')!.click());

      await app.evaluate(() => document.querySelector<HTMLElement>('.video-player button[aria-label="Mini player"]')!.click());
      await until(app, 'the mini player', () => document.querySelector('.mini-player video') || null);
      await settled();
      await saveScreenshot(app, join(SHOTS, `mini-player-${mode}.png`));
      expect(await axeFindings(app, '.mini-player'), `axe on the mini player (${mode})`).toEqual([]);
      await click(app, '.mini-player button[aria-label="Close mini player"]');

      await app.evaluate(() => {
        const entry = [...document.querySelectorAll('.entry.focus')].find((e) => e.querySelector('.body')?.textContent?.includes('fractal screensaver'));
        entry?.querySelector<HTMLElement>('.relation')?.click();
      });
      await until(app, 'the relationship menu', () => document.querySelector('.entry.focus [role="menu"]') || null);
      await saveScreenshot(app, join(SHOTS, `relation-menu-${mode}.png`));
      expect(await axeFindings(app, '.feed-page'), `axe with the relationship menu open (${mode})`).toEqual([]);
      await app.browser.keys(['Escape']);
    }
  });
});

describe('answering and sharing a post', () => {
  const inPost = (text: string, then: string) => `//*[contains(@class,"entry") and contains(@class,"focus")][.//*[contains(@class,"body")][contains(., "${text}")]]${then}`;

  it('replies from the post’s counter with the post shown in the creator, and shares it from its menu', { timeout }, async () => {
    await click(app, '//nav[contains(@class,"sidebar")]//*[(self::button or self::a) and .//*[normalize-space()="Hot"]]');
    await until(app, 'the hot feed', () => document.querySelector('.post-list') || null);
    for (const [theme, mode] of LOOK_THEMES) {
      await app.evaluate(() => void ((window as unknown as { oldPage?: boolean }).oldPage = true));
      await reloadInTheme(app, theme, mode);
      await until(app, 'the feed after reload', () => (!(window as unknown as { oldPage?: boolean }).oldPage && document.querySelector('.post-list')) || null);
      await showPost('Full replay with commentary');
      await click(app, inPost('Full replay with commentary', '//button[contains(@class,"more")]'));
      await click(app, inPost('Full replay with commentary', '//*[@role="menuitem"][normalize-space()="Share"]'));
      const address = await until(app, 'the share sheet', () => document.querySelector<HTMLInputElement>('dialog.share-sheet[open] input')?.value || null);
      expect(address).toMatch(/^https:\/\/[^/]+\/t\/[1-9A-HJ-NP-Za-km-z]+$/);
      await saveScreenshot(app, join(SHOTS, `share-${mode}.png`));
      expect(await axeFindings(app, 'dialog.share-sheet'), `axe on the share sheet (${mode})`).toEqual([]);
      await app.browser.keys(['Escape']);
      // Closing gives the focus back to the menu's button.
      expect(await until(app, 'the sheet closed', () => (!document.querySelector('dialog.share-sheet[open]') ? document.activeElement?.classList.contains('more') : null))).toBe(true);

      await click(app, inPost('Full replay with commentary', '//button[contains(@class,"count")][1]'));
      const dialog = await until(app, 'the reply creator', () => {
        const d = document.querySelector<HTMLDialogElement>('dialog.post-creator-dialog[open]');
        return d ? { title: d.querySelector('h2')?.textContent, inset: d.querySelector('.target .body')?.textContent ?? '' } : null;
      });
      expect(dialog).toEqual({ title: 'Reply to a post', inset: expect.stringContaining('Full replay with commentary') });
      await saveScreenshot(app, join(SHOTS, `reply-${mode}.png`));
      expect(await axeFindings(app, 'dialog.post-creator-dialog'), `axe on the reply creator (${mode})`).toEqual([]);
      if (mode === 'dark') break;
      await app.browser.keys(['Escape']);
    }

    // The dark pass left the reply creator open: write and publish.
    await (await app.browser.$('dialog.post-creator-dialog textarea')).setValue('Watched it twice, that last move!');
    await click(app, '//dialog[contains(@class,"post-creator-dialog")]//button[@type="submit"]');
    await until(app, 'the published reply', () => (localStorage.getItem('currentPath')?.startsWith('/t/') && !document.querySelector('dialog.post-creator-dialog[open]')) || null);
    const mine = (await devAct(env.platformUrl, { as: 'bob', op: 'listUserPostsWithMeta', args: { user: await userId('bob') } })) as any;
    const reply = mine.posts.find((p: any) => String(p.body).includes('Watched it twice'));
    const replay = mine.posts.find((p: any) => String(p.body).includes('Full replay with commentary'));
    expect(reply.replyTo).toBe(replay.id);
  });
});

async function userId(username: string): Promise<string> {
  const user = (await devAct(env.platformUrl, { as: username, op: 'getUser', args: username })) as any;
  return String(user.id);
}

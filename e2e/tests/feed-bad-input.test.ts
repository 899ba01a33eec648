// The hot feed against posts no well-behaved server sends (the platform's SEED_BAD_INPUT fixture),
// in one launch: a hundred pictures, a 20 000-character body full of markup, attachments of unknown
// kinds and a missing file, and a video whose segments go missing halfway. The feed stays usable,
// nothing raw or broken shows, and the video offers "Try Again". Figures for the web process's
// memory and the frame gaps while scrolling are printed, never asserted. Screenshots in a light and
// a dark theme land in e2e/logs/feed-bad-input-screens/.
import { mkdir } from 'node:fs/promises';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { repoRoot, startEnvironment, type Desktop, type Environment } from '../harness/desktop.ts';
import { webProcessMiB } from '../harness/processes.ts';
import { axeFindings, LOOK_THEMES, reloadInTheme, saveScreenshot } from '../harness/readability.ts';
import { click, signedInAs, signIn, until } from '../harness/signin.ts';

const SHOTS = join(repoRoot, 'e2e', 'logs', 'feed-bad-input-screens');
const timeout = 120_000;

let env: Environment;
let app: Desktop;

const settled = () => app.evaluate(() => new Promise<boolean>((done) => requestAnimationFrame(() => requestAnimationFrame(() => done(true)))));

/** Scrolls until the post whose body contains `text` is in the DOM, and brings its top into view. */
async function bring(text: string): Promise<void> {
  for (let y = 0; y < 60_000; y += 500) {
    const found = await app.evaluate(
      (t: string, top: number) => {
        const entry = [...document.querySelectorAll('.entry.focus')].find((e) => e.querySelector('.body')?.textContent?.includes(t));
        if (entry) entry.scrollIntoView({ block: 'start' });
        else document.querySelector<HTMLElement>('.main-scroller')!.scrollTop = top;
        return entry !== undefined;
      },
      text,
      y,
    );
    await settled();
    if (found) return;
  }
  throw new Error(`no post with "${text}" in the feed`);
}

beforeAll(async () => {
  await mkdir(SHOTS, { recursive: true });
  env = await startEnvironment('feed-bad-input', { platformEnv: { SEED_BAD_INPUT: '1' } });
  app = await env.launch();
  await signIn(app, env.platformUrl, 'bob@demo.test');
  expect(await signedInAs(app, 'bob')).toBe('@bob');
  await click(app, '//nav[contains(@class,"sidebar")]//*[(self::button or self::a) and .//*[normalize-space()="Hot"]]');
  await until(app, 'the hot feed', () => document.querySelectorAll('.entry.focus').length > 0 || null);
});
afterAll(async () => {
  await app?.quit();
  await env?.close();
});

describe('a feed of malformed posts', () => {
  it('shows a hundred pictures as eight and a "more" tile that opens the viewer at the ninth', { timeout }, async () => {
    await bring('A hundred pictures');
    const tiles = await app.evaluate(() => {
      const entry = [...document.querySelectorAll('.entry.focus')].find((e) => e.querySelector('.body')?.textContent?.includes('A hundred pictures'))!;
      return { images: entry.querySelectorAll('.attachments .image').length, more: entry.querySelector('.attachments .more')?.getAttribute('aria-label') };
    });
    expect(tiles).toEqual({ images: 8, more: '92 more pictures' });
    await click(app, '.entry.focus .attachments .more');
    expect(await until(app, 'the viewer', () => document.querySelector<HTMLDialogElement>('dialog.viewer')?.open && document.querySelector('.viewer .position')?.textContent)).toBe('Picture 9 of 100');
    await app.browser.keys(['Escape']);
    await until(app, 'the viewer closed', () => !document.querySelector<HTMLDialogElement>('dialog.viewer')?.open || null);
  });

  it('keeps an over-long body and title inside the post, with its markup inert', { timeout }, async () => {
    await bring('Week notes from');
    const look = await app.evaluate(() => {
      const entry = [...document.querySelectorAll<HTMLElement>('.entry.focus')].find((e) => e.querySelector('.body')?.textContent?.includes('Week notes from'))!;
      const body = entry.querySelector<HTMLElement>('.body')!;
      const scroller = document.querySelector<HTMLElement>('.main-scroller')!;
      return {
        ran: (window as { badInputRan?: boolean }).badInputRan ?? false,
        active: body.querySelectorAll('script, iframe, img:not(.emoji), [onerror], a[href^="javascript:"]').length,
        rawTags: /<\/?(script|iframe|img|b)\b|onerror=/.test(body.textContent ?? ''),
        wide: Math.max(entry.scrollWidth - entry.clientWidth, scroller.scrollWidth - scroller.clientWidth),
        mentions: body.querySelectorAll('a.mention').length > 0,
        titleWide: entry.querySelector<HTMLElement>('.title')!.scrollWidth - entry.querySelector<HTMLElement>('.title')!.clientWidth,
        cut: body.clientHeight < body.scrollHeight / 4,
      };
    });
    expect(look).toEqual({ ran: false, active: 0, rawTags: false, wide: 0, mentions: true, titleWide: 0, cut: true });
    // Cut down to a few lines until the reader asks for all of it.
    const whole = `//*[contains(@class,"entry") and contains(@class,"focus")][.//*[contains(@class,"body")][contains(., "Week notes from")]]//button[contains(@class,"whole")]`;
    const state = () =>
      app.evaluate(() => {
        const entry = [...document.querySelectorAll<HTMLElement>('.entry.focus')].find((e) => e.querySelector('.body')?.textContent?.includes('Week notes from'))!;
        const body = entry.querySelector<HTMLElement>('.body')!;
        const button = entry.querySelector<HTMLElement>('button.whole')!;
        return { expanded: button.getAttribute('aria-expanded'), text: button.textContent, shown: body.clientHeight >= body.scrollHeight - 1, path: localStorage.getItem('currentPath') };
      });
    expect(await state()).toMatchObject({ expanded: 'false', text: 'Show the whole post', shown: false });
    await click(app, whole);
    // The button opens the whole body in place, not the post.
    const opened = await state();
    expect(opened).toMatchObject({ expanded: 'true', text: 'Show less', shown: true });
    expect(opened.path).not.toMatch(/^\/t\//);
    await click(app, whole);
    // Cut down again, the post's body is brought back into view rather than left screens above.
    const back = await until(app, 'the body in view again', () => {
      const entry = [...document.querySelectorAll<HTMLElement>('.entry.focus')].find((e) => e.querySelector('.body')?.textContent?.includes('Week notes from'));
      const body = entry?.querySelector<HTMLElement>('.body');
      const view = document.querySelector<HTMLElement>('.main-scroller')!.getBoundingClientRect();
      const box = body?.getBoundingClientRect();
      return body && box && box.bottom > view.top && box.top < view.bottom ? { expanded: entry!.querySelector('button.whole')!.getAttribute('aria-expanded'), shown: body.clientHeight >= body.scrollHeight - 1 } : null;
    });
    expect(back).toEqual({ expanded: 'false', shown: false });
  });

  it('says which attachments it cannot show, and offers "Try Again" for a video that breaks off', { timeout }, async () => {
    await bring('every strange kind');
    const cards = await app.evaluate(() => {
      const entry = [...document.querySelectorAll('.entry.focus')].find((e) => e.querySelector('.body')?.textContent?.includes('every strange kind'))!;
      return [...entry.querySelectorAll('.attachments .placeholder')].map((e) => e.textContent?.trim());
    });
    expect(cards).toEqual([
      'Attachment of a kind this app cannot show (audio/ogg)',
      'Attachment of a kind this app cannot show (application/pdf)',
      'Attachment of a kind this app cannot show (model/gltf+json)',
      'Video (it cannot be played here yet)',
      'File missing',
    ]);

    const BROKEN = 'breaks off halfway';
    // Runs in the page: the text of `sel` inside the broken video's post.
    const inPost = (t: string, sel: string) => {
      const entry = [...document.querySelectorAll('.entry.focus')].find((e) => e.querySelector('.body')?.textContent?.includes(t));
      return entry?.querySelector<HTMLElement>(sel)?.textContent?.trim() || null;
    };
    const brokenControl = (name: string) =>
      `//*[contains(@class,"entry") and contains(@class,"focus")][.//*[contains(@class,"body")][contains(., "${BROKEN}")]]//button[contains(@class,"${name}")]`;
    await bring(BROKEN);
    await click(app, brokenControl('big-play'));
    const failure = await until(app, 'the failure', inPost, BROKEN, '.video-player .failure');
    expect(failure).toContain('This video could not be loaded.');
    await saveScreenshot(app, join(SHOTS, 'video-failed.png'));
    expect(await axeFindings(app, '.video-player:has(.failure)'), 'axe on the failed video').toEqual([]);
    // Trying again reloads it, and it breaks off again at the same place.
    await click(app, brokenControl('retry'));
    expect(await until(app, 'the failure again', inPost, BROKEN, '.video-player .failure .retry')).toBe('Try Again');
  });

  it('stays usable: scrolls to the end and hearts a post, with no raw values anywhere', { timeout }, async () => {
    const before = await webProcessMiB(app.dataDir);
    const walk = await app.evaluate(async () => {
      const scroller = document.querySelector<HTMLElement>('.main-scroller')!;
      const list = document.querySelector<HTMLElement>('.post-list')!;
      scroller.scrollTop = 0;
      const gaps: number[] = [];
      let last = performance.now();
      for (let still = 0; still < 20 && gaps.length < 3000; ) {
        await new Promise((r) => requestAnimationFrame(r));
        const now = performance.now();
        gaps.push(now - last);
        last = now;
        const top = scroller.scrollTop;
        scroller.scrollTop += 120;
        still = scroller.scrollTop === top && list.dataset.revealed === list.dataset.total ? still + 1 : 0;
      }
      const texts = document.querySelector('.feed-page')?.textContent ?? '';
      return { gaps: gaps.slice(1), revealed: list.dataset.revealed, total: list.dataset.total, raw: /undefined|NaN|\[object |\{\w+\}/.exec(texts)?.[0] ?? null };
    });
    expect(walk.revealed).toBe(walk.total);
    expect(walk.raw).toBeNull();
    const sorted = [...walk.gaps].sort((a, b) => a - b);
    console.log(
      `bad-input feed: scrolled ${walk.total} threads in ${walk.gaps.length} frames, gap median ${sorted[sorted.length >> 1].toFixed(1)} ms, ` +
        `max ${sorted[sorted.length - 1].toFixed(1)} ms, ${walk.gaps.filter((g) => g > 50).length} over 50 ms; ` +
        `web process ${before.toFixed(0)} MiB before the walk, ${(await webProcessMiB(app.dataDir)).toFixed(0)} MiB after`,
    );

    // A heart on a post near the end still answers.
    const pressed = await app.evaluate(async () => {
      const heart = [...document.querySelectorAll<HTMLButtonElement>('.entry.focus .heart:not(:disabled)')].pop()!;
      const before = heart.getAttribute('aria-pressed');
      heart.click();
      await new Promise((r) => requestAnimationFrame(r));
      return [before, heart.getAttribute('aria-pressed')];
    });
    expect(pressed).toEqual(['false', 'true']);
  });

  it('passes axe and is captured in a light and a dark theme', { timeout }, async () => {
    for (const [theme, mode] of LOOK_THEMES) {
      await reloadInTheme(app, theme, mode);
      await until(app, 'the feed after reload', () => document.querySelectorAll('.entry.focus').length > 0 || null);
      for (const [name, text] of [['pictures', 'A hundred pictures'], ['long', 'Week notes from'], ['kinds', 'every strange kind']] as const) {
        await bring(text);
        await settled();
        await new Promise((r) => setTimeout(r, 600));
        await saveScreenshot(app, join(SHOTS, `${name}-${mode}.png`));
      }
      expect(await axeFindings(app, '.feed-page'), `axe on the feed (${mode})`).toEqual([]);
    }
  });
});

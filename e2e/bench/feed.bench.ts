// The hot feed's costs in the real app (figures are printed, never asserted): from the
// listHotPosts reply to the list's first frame, and scrolling a feed of 200 posts with pictures
// from top to bottom a step per frame (gaps between frames, long tasks where WebKit reports them,
// and the most post entries the DOM held at once); then the same walk in Chromium (headless, no GPU)
// on the web UI the platform serves, for the frame rate WebKit cannot report.
// Run with `npx vitest run --config vitest.bench.config.ts bench/feed.bench.ts` in e2e/ after scripts/build.
import { readFile } from 'node:fs/promises';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { afterAll, beforeAll, describe, it } from 'vitest';
import { repoRoot, startEnvironment, type Desktop, type Environment } from '../harness/desktop.ts';
import { click, signedInAs, signIn, until } from '../harness/signin.ts';
import { signedInContext } from '../harness/web.ts';
import { launchChromium } from '../../web-ui/browser/harness.ts';
import { describeWalk, startFeedWalk, walkResult, type Walk } from './feed-walk.ts';

const POSTS = 200;
const OPENS = Number(process.env.BENCH_OPENS ?? 5);

let env: Environment;
let app: Desktop;

const loadAverage = async () => (await readFile('/proc/loadavg', 'utf8')).split(' ').slice(0, 3).join(' ');
const median = (values: number[]) => [...values].sort((a, b) => a - b)[values.length >> 1];

/** Fills the stopped platform's database up to `POSTS` posts, copies of the seeded ones with their pictures. */
function growFeed(databaseFile: string): void {
  const Database = createRequire(join(repoRoot, 'dev-platform', 'package.json'))('better-sqlite3');
  const db = new Database(databaseFile);
  // Ids are 64-bit: numbers would round them.
  db.defaultSafeIntegers(true);
  const seeded = db.prepare('SELECT * FROM posts WHERE reply_to IS NULL AND echoing IS NULL AND deleted IS NULL AND (group_id IS NULL OR group_id IN (SELECT id FROM groups WHERE private = 0))').all();
  const have = Number(db.prepare('SELECT count(*) AS n FROM posts WHERE deleted IS NULL').get().n);
  let next = (db.prepare('SELECT max(id) AS id FROM posts').get().id as bigint) + 1n;
  const insert = db.prepare(
    `INSERT INTO posts (id, author, title, body, group_id, attachments, likes, loves, views, score, publish, created)
     VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)`,
  );
  db.transaction(() => {
    for (let i = 0; have + i < POSTS; i++) {
      const p = seeded[i % seeded.length];
      const at = Date.now() - (i + 1) * 60_000;
      insert.run(next, p.author, p.title, p.body, p.group_id, p.attachments, p.likes, p.loves, p.views, (i * 7) % 40, at, at);
      next += 1n;
    }
  })();
  db.close();
}

beforeAll(async () => {
  env = await startEnvironment('feed-bench', { restartablePlatform: true, platformEnv: { HOT_PAGE_SIZE: String(POSTS) } });
  await env.stopPlatform();
  growFeed(join(dirname(env.newDataDir()), 'platform', 'platform.sqlite'));
  await env.startPlatform();
  app = await env.launch();
  await signIn(app, env.platformUrl, 'bob@demo.test');
  await signedInAs(app, 'bob');
  await click(app, '//nav[contains(@class,"sidebar")]//*[(self::button or self::a) and .//*[normalize-space()="Hot"]]');
});
afterAll(async () => {
  await app?.quit();
  await env?.close();
});

describe('hot feed', () => {
  it('paints the first posts soon after the reply', async () => {
    const spans: number[] = [];
    for (let i = 0; i < OPENS; i++) {
      // A mark on the old page keeps its entries from being read before the reload.
      await app.evaluate(() => {
        (window as { oldPage?: boolean }).oldPage = true;
        setTimeout(() => location.reload(), 0);
      });
      const span = await until(app, 'the first posts', () => {
        if ((window as { oldPage?: boolean }).oldPage) return null;
        const reply = performance.getEntriesByName('feed:reply')[0];
        const painted = performance.getEntriesByName('feed:painted')[0];
        return reply && painted ? painted.startTime - reply.startTime : null;
      });
      spans.push(span!);
    }
    console.log(`reply → first frame of the list: median ${median(spans).toFixed(1)} ms, max ${Math.max(...spans).toFixed(1)} ms (${OPENS} opens)`);
  });

  it(`scrolls ${POSTS} posts with pictures`, async () => {
    await until(app, 'the list', (least: number) => Number(document.querySelector<HTMLElement>('.post-list')?.dataset.total ?? 0) >= least || null, POSTS - 10);
    await app.evaluate(startFeedWalk);
    const result = await walkResult(() => app.evaluate(() => (window as { feedWalk?: Walk }).feedWalk ?? null));
    console.log(`WebKit (the app): ${describeWalk(result)}; load average ${await loadAverage()}`);
  });
});

describe('hot feed in Chromium', () => {
  it(`scrolls ${POSTS} posts with pictures`, async () => {
    const browser = await launchChromium();
    try {
      const page = await (await signedInContext(browser, env.platformUrl, 'bob@demo.test')).newPage();
      await page.goto(`${env.platformUrl}/`);
      await page.locator('nav.sidebar button', { hasText: 'Hot' }).first().click();
      await page.waitForFunction((least: number) => Number(document.querySelector<HTMLElement>('.post-list')?.dataset.total ?? 0) >= least, POSTS - 10);
      await page.evaluate(startFeedWalk);
      const result = await walkResult(() => page.evaluate(() => (window as { feedWalk?: Walk }).feedWalk ?? null));
      console.log(`Chromium: ${describeWalk(result)}; load average ${await loadAverage()}`);
    } finally {
      await browser.close();
    }
  });
});

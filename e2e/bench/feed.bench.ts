// The hot feed's costs in the real app (figures are printed, never asserted): from the
// listHotPosts reply to the list's first frame, and scrolling a feed of 200 posts with pictures
// from top to bottom a step per frame (gaps between frames, long tasks where WebKit reports them,
// and the most post entries the DOM held at once).
// Run with `npx vitest run --config vitest.bench.config.ts bench/feed.bench.ts` in e2e/ after scripts/build.
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { afterAll, beforeAll, describe, it } from 'vitest';
import { repoRoot, startEnvironment, type Desktop, type Environment } from '../harness/desktop.ts';
import { click, signedInAs, signIn, until } from '../harness/signin.ts';

const POSTS = 200;
const OPENS = Number(process.env.BENCH_OPENS ?? 5);

let env: Environment;
let app: Desktop;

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
      await app.evaluate(() => setTimeout(() => location.reload(), 0));
      const span = await until(app, 'the first posts', () => {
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
    type Walk = { gaps: number[]; longTasks: number[] | null; most: number; revealed: string; frames: number };
    // The walk takes longer than one WebDriver call may: it runs on its own and is polled.
    await app.evaluate(() => {
      (window as { feedWalk?: unknown }).feedWalk = undefined;
      void new Promise<Walk>((done) => {
          const scroller = document.querySelector<HTMLElement>('.main-scroller')!;
          const list = document.querySelector<HTMLElement>('.post-list')!;
          scroller.scrollTop = 0;
          const supported = typeof PerformanceObserver === 'function' && (PerformanceObserver.supportedEntryTypes ?? []).includes('longtask');
          const longTasks: number[] = [];
          const observer = supported ? new PerformanceObserver((l) => longTasks.push(...l.getEntries().map((e) => e.duration))) : undefined;
          observer?.observe({ type: 'longtask' });
          const gaps: number[] = [];
          let most = 0;
          let last = performance.now();
          let stillAtBottom = 0;
          const step = (now: number) => {
            gaps.push(now - last);
            last = now;
            most = Math.max(most, document.querySelectorAll('.entry').length);
            const before = scroller.scrollTop;
            scroller.scrollTop += 80;
            const atEnd = scroller.scrollTop === before && list.dataset.revealed === list.dataset.total;
            stillAtBottom = atEnd ? stillAtBottom + 1 : 0;
            if (stillAtBottom > 30 || gaps.length > 20_000) {
              observer?.disconnect();
              done({ gaps: gaps.slice(1), longTasks: supported ? longTasks : null, most, revealed: `${list.dataset.revealed}/${list.dataset.total}`, frames: gaps.length });
            } else requestAnimationFrame(step);
          };
          requestAnimationFrame(step);
      }).then((walk) => ((window as { feedWalk?: unknown }).feedWalk = walk));
    });
    let result: Walk | null = null;
    for (const deadline = Date.now() + 240_000; !result && Date.now() < deadline; await new Promise((r) => setTimeout(r, 1000))) {
      result = await app.evaluate(() => (window as { feedWalk?: Walk }).feedWalk ?? null);
    }
    if (!result) throw new Error('the walk to the bottom did not finish');
    const sorted = [...result.gaps].sort((a, b) => a - b);
    const p = (q: number) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))].toFixed(1);
    console.log(
      `scrolling ${result.revealed} threads in ${result.frames} frames: frame gap median ${p(0.5)} ms, p95 ${p(0.95)} ms, max ${p(1)} ms; ` +
        `gaps over 50 ms: ${result.gaps.filter((g) => g > 50).length}; ` +
        `long tasks: ${result.longTasks === null ? 'not reported by this engine' : `${result.longTasks.length} (max ${Math.max(0, ...result.longTasks).toFixed(0)} ms)`}; ` +
        `most post entries in the DOM at once: ${result.most}`,
    );
  });
});

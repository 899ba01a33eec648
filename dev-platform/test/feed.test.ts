import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { RunningPlatform } from '../src/app.ts';
import { hotRank } from '../src/ops/feed.ts';
import { BAD_BODY_LENGTH } from '../src/seed-bad-input.ts';
import { post, sessionFor, start } from './helpers.ts';

let p: RunningPlatform;
let ann: string;
let bob: string;
let cleo: string;

const call = (path: string, body: unknown, session?: string) => post(p.url, path, body, session);
const idOf = (username: string) => p.platform.userIdByUsername(username)!;
const postBy = (author: string, bodyLike: string) =>
  p.platform.db.get<{ id: bigint }>('SELECT id FROM posts WHERE author = ? AND body LIKE ?', idOf(author), `%${bodyLike}%`)!.id;
const scoreOf = (id: bigint) => Number(p.platform.db.get<{ score: bigint }>('SELECT score FROM posts WHERE id = ?', id)!.score);

beforeAll(async () => {
  p = await start();
  ann = sessionFor(p, 'ann');
  bob = sessionFor(p, 'bob');
  cleo = sessionFor(p, 'cleo');
});
afterAll(() => p.close());

describe('reading feeds', () => {
  it('lists hot posts by score worn down by age, with their authors, files and the reader’s own reactions', async () => {
    const reply = await call('/list-hot-posts', { page: 1, range: 'year' }, bob);
    expect(reply.status, reply.text).toBe(200);
    const page = reply.value as any;
    const focus = page.threads.map((t: any) => t.focus);
    const now = p.platform.clock.now();
    const ranks = focus.map((id: bigint) => {
      const q = page.posts.find((q: any) => q.id === id);
      return hotRank(q.score, now - q.publish.getTime());
    });
    expect(ranks).toEqual([...ranks].sort((a: number, b: number) => b - a));
    // Age matters: the seeded order is not the plain score order.
    const scores = focus.map((id: bigint) => page.posts.find((q: any) => q.id === id).score);
    expect(scores).not.toEqual([...scores].sort((a: number, b: number) => b - a));
    const authors = new Set(page.users.map((u: any) => u.id));
    for (const q of page.posts) expect(authors.has(q.author)).toBe(true);
    const fileIds = new Set(page.files.map((f: any) => f.id));
    expect(page.posts.flatMap((q: any) => q.attachments).every((id: bigint) => fileIds.has(id))).toBe(true);
    expect(page.files.some((f: any) => f.supertype === 'image')).toBe(true);
    expect(page.reactions.length).toBeGreaterThan(0);
    expect(page.reactions.every((r: any) => r.userId === idOf('bob'))).toBe(true);
  });

  it('puts a post published a moment ago first on Hot, and an older one only above it when much more loved', async () => {
    const draft = (await call('/draft-post', { body: 'Just now: hello Hot' }, cleo)).value as any;
    const published = await call('/finalize-post', { id: draft.id }, cleo);
    expect(published.status, published.text).toBe(200);
    const hot = (await call('/list-hot-posts', { page: 1, range: 'year' }, bob)).value as any;
    expect(hot.threads[0].focus).toBe(draft.id);

    const HOUR = 3_600_000;
    // [score, age] pairs that should rank in this order.
    const order: [number, number][] = [
      [40, HOUR], // an hour old and much loved
      [0, 0], // just published
      [3, 4 * HOUR],
      [10, 140 * HOUR],
      [0, 140 * HOUR],
      [-3, HOUR], // disliked ones below every liked or neutral post…
      [-3, 100 * HOUR], // …and further down as they age
    ];
    const ranks = order.map(([score, age]) => hotRank(score, age));
    expect(ranks).toEqual([...ranks].sort((a, b) => b - a));
    expect(new Set(ranks).size).toBe(ranks.length);
  });

  it('leads Hot with the bad-input posts only when asked to seed them', async () => {
    const bad = await start({ badInputFeed: true });
    try {
      const hot = (await post(bad.url, '/list-hot-posts', { page: 1, range: 'year' }, sessionFor(bad, 'bob'))).value as any;
      const lead = hot.threads.slice(0, 4).map((t: any) => hot.posts.find((q: any) => q.id === t.focus));
      expect(lead.map((q: any) => q.attachments.length).sort()).toEqual([0, 1, 100, 5]);
      expect(lead.some((q: any) => q.body.length === BAD_BODY_LENGTH)).toBe(true);
      // One of the odd post's attachments has no record, the rest do.
      const known = new Set(hot.files.map((f: any) => f.id));
      expect(lead.flatMap((q: any) => q.attachments).filter((id: bigint) => !known.has(id)).length).toBe(1);
    } finally {
      await bad.close();
    }
    const plain = (await call('/list-hot-posts', { page: 1, range: 'year' }, bob)).value as any;
    expect(plain.posts.some((q: any) => q.attachments.length > 10)).toBe(false);
  });

  it('hides posts of private groups from outsiders and anonymous readers, not from members', async () => {
    const staff = postBy('hugo', 'moderation queue');
    const seen = async (session?: string) => ((await call('/list-hot-posts', {}, session)).value as any).posts.some((q: any) => q.id === staff);
    expect(await seen(undefined)).toBe(false);
    expect(await seen(bob)).toBe(false);
    expect(await seen(ann)).toBe(true);
    expect((await call('/get-thread-for-post', { post: staff }, bob)).status).toBe(404);
  });

  it('refuses requests outside the catalogue’s bounds', async () => {
    for (const [path, body] of [
      ['/list-hot-posts', { page: 5 }],
      ['/list-hot-posts', { range: 'decade' }],
      ['/list-feed-posts', { count: 101 }],
      ['/get-thread-for-post', {}],
    ] as const) {
      expect((await call(path, body, bob)).status, `${path} ${JSON.stringify(body)}`).toBe(400);
    }
  });

  it('gives a post’s thread with the post it replies to and its replies', async () => {
    const answer = postBy('lena', 'left column first');
    const page = (await call('/get-thread-for-post', { post: answer }, bob)).value as any;
    expect(page.thread.focus).toBe(answer);
    expect(page.thread.replyTo).toBe(postBy('ann', 'Yellow to move'));
    expect(page.thread.replies).toEqual([postBy('ann', 'corner comes second')]);
    for (const id of [page.thread.focus, page.thread.replyTo, ...page.thread.replies]) expect(page.posts.some((q: any) => q.id === id)).toBe(true);
  });

  it('lists a group’s newest posts and one user’s posts', async () => {
    const club = p.platform.db.get<{ id: bigint }>("SELECT id FROM groups WHERE slug = 'quadrex_club'")!.id;
    const group = (await call('/list-feed-posts', { groups: [club], count: 3 }, bob)).value as any;
    expect(group.posts.filter((q: any) => q.group === club).length).toBeGreaterThanOrEqual(3);
    const ids = group.posts.filter((q: any) => q.group === club).map((q: any) => q.id).slice(0, 3);
    expect(ids).toEqual([...ids].sort((a: bigint, b: bigint) => (a > b ? -1 : 1)));
    const user = (await call('/list-user-posts-with-meta', { user: idOf('kai') }, bob)).value as any;
    const own = user.posts.filter((q: any) => q.author === idOf('kai'));
    const seeded = p.platform.db.all('SELECT id FROM posts WHERE author = ?', idOf('kai'));
    expect(own).toHaveLength(seeded.length);
    // Anything else is a post kai replied to, sent along so the reply can show it.
    const parents = new Set(own.map((q: any) => q.replyTo ?? q.echoing));
    expect(user.posts.filter((q: any) => q.author !== idOf('kai')).every((q: any) => parents.has(q.id))).toBe(true);
    expect((await call('/list-user-posts-with-meta', { user: 999n }, bob)).status).toBe(404);
  });

  it('sends a user without posts along with their favourite badges', async () => {
    const quiet = p.platform.db.get<{ id: bigint }>("SELECT id FROM users WHERE type = 'user' AND id NOT IN (SELECT author FROM posts) LIMIT 1")!.id;
    const badge = p.platform.db.get<{ id: bigint }>('SELECT id FROM badges LIMIT 1')!.id;
    p.platform.db.run('UPDATE users SET favorite_badges = ? WHERE id = ?', JSON.stringify([String(badge)]), quiet);
    const page = (await call('/list-user-posts-with-meta', { user: quiet }, bob)).value as any;
    expect(page.posts).toEqual([]);
    expect(page.users.map((u: any) => u.id)).toEqual([quiet]);
    expect(page.badges.map((b: any) => b.id)).toEqual([badge]);
  });
});

describe('reacting', () => {
  it('keeps one reaction per user and moves the score by the reaction weights', async () => {
    const target = postBy('esme', 'Full replay');
    const before = scoreOf(target);
    // Each step: the reaction cleo sets (or null to unlike) and the score change it makes from the start.
    const steps: [string | null, number][] = [['👍', 1], ['👍', 1], ['💖', 5], ['👎', -1], [null, 0], [null, 0]];
    for (const [type, delta] of steps) {
      const reply = type === null ? await call('/unlike-post', target, cleo) : await call('/react-to-post', { postId: target, type }, cleo);
      expect(reply.status, `${type} ${reply.text}`).toBe(200);
      expect(scoreOf(target), `after ${type}`).toBe(before + delta);
    }
    expect(p.platform.db.all('SELECT * FROM post_reactions WHERE post = ? AND user = ?', target, idOf('cleo'))).toHaveLength(0);
  });

  it('answers the new like count on unlike and refuses unknown reactions, posts and anonymous callers', async () => {
    const target = postBy('bob', 'Coffee count');
    const likes = Number(p.platform.db.get<{ likes: bigint }>('SELECT likes FROM posts WHERE id = ?', target)!.likes);
    await call('/react-to-post', { postId: target, type: '👍' }, cleo);
    expect((await call('/unlike-post', target, cleo)).value).toBe(likes);
    expect((await call('/react-to-post', { postId: target, type: '🍕' }, cleo)).status).toBe(400);
    expect((await call('/react-to-post', { postId: 12345n, type: '👍' }, cleo)).status).toBe(404);
    expect((await call('/react-to-post', { postId: target, type: '👍' })).status).toBe(401);
  });
});

describe('deleting', () => {
  it('lets only the author delete; the post then leaves feeds and its parent’s reply count drops', async () => {
    const reply = postBy('jonas', 'early bracket');
    const parent = p.platform.db.get<{ reply_to: bigint }>('SELECT reply_to FROM posts WHERE id = ?', reply)!.reply_to;
    const replies = () => Number(p.platform.db.get<{ replies: bigint }>('SELECT replies FROM posts WHERE id = ?', parent)!.replies);
    const before = replies();
    expect((await call('/delete-post', reply, bob)).status).toBe(403);
    expect((await call('/delete-post', reply, sessionFor(p, 'jonas'))).status).toBe(200);
    expect(replies()).toBe(before - 1);
    expect((await call('/get-thread-for-post', { post: reply }, bob)).status).toBe(404);
    expect(((await call('/list-hot-posts', {}, bob)).value as any).posts.some((q: any) => q.id === reply)).toBe(false);
    expect((await call('/delete-post', reply, sessionFor(p, 'jonas'))).status).toBe(404);
  });
});

describe('editing', () => {
  it('lets only the author edit; each earlier body joins the post’s edit history, oldest first', async () => {
    const target = postBy('bob', 'Coffee count');
    const original = p.platform.db.get<{ body: string }>('SELECT body FROM posts WHERE id = ?', target)!.body;
    for (const [body, session, status] of [
      ['Stolen words', cleo, 403],
      ['', bob, 400],
      ['x'.repeat(1338), bob, 400],
      ['Coffee count: 5', bob, 200],
      ['Coffee count: 6', bob, 200],
    ] as const) {
      expect((await call('/edit-post', { id: target, body }, session)).status, `${body.slice(0, 20)}`).toBe(status);
    }
    const thread = (await call('/get-thread-for-post', { post: target }, cleo)).value as any;
    const post = thread.posts.find((q: any) => q.id === target);
    expect(post.body).toBe('Coffee count: 6');
    expect(post.editHistory.map((e: any) => e.body)).toEqual([original, 'Coffee count: 5']);
    expect(post.editHistory.every((e: any) => e.editedAt instanceof Date)).toBe(true);
  });
});

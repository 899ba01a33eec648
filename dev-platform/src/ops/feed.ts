import type { Row } from '../db/database.ts';
import { badRequest, forbidden, notFound } from '../failure.ts';
import type { Platform } from '../platform.ts';
import { badgeRecord, compact, groupRecord, userRecord, type WireRecord } from '../records.ts';
import type { Registry } from '../registry.ts';
import { requireUser, toId } from './common.ts';
import { friendshipStatus } from './relationships.ts';

/** How much a reaction moves a post's score: thumbs-down lowers it, the empty reaction is neutral. */
export function reactionWeight(type: string): number {
  if (type === '👍') return 1;
  if (type === '👎') return -1;
  if (type === '') return 0;
  return 5;
}

// Benchmarks raise it to scroll a long list through one page.
const HOT_PAGE_SIZE = Number(process.env.HOT_PAGE_SIZE) || 50;
const HOUR = 3_600_000;
const RANGE_MS: Record<string, number> = { hour: HOUR, day: 24 * HOUR, week: 7 * 24 * HOUR, month: 30 * 24 * HOUR, year: 365 * 24 * HOUR };

/**
 * Where a post stands on Hot: its score, worn down by age, so yesterday's favourites give way and a
 * post published a moment ago starts above anything older that is not much more loved. A disliked
 * post sinks further as it ages instead of rising towards zero.
 */
export function hotRank(score: number, ageMs: number): number {
  const weight = score + 1;
  const wear = Math.pow(Math.max(ageMs, 0) / HOUR + 2, 1.8);
  return weight >= 0 ? weight / wear : weight * wear;
}

const date = (v: unknown): Date | undefined => (v === null || v === undefined ? undefined : new Date(Number(v)));
const idOf = (v: unknown): bigint | undefined => (v === null || v === undefined ? undefined : BigInt(v as bigint));

export function postRecord(r: Row): WireRecord {
  const attachments = (JSON.parse(String(r.attachments ?? '[]')) as (string | number)[]).map((v) => BigInt(v));
  return compact({
    id: idOf(r.id),
    author: idOf(r.author),
    title: r.title === null ? undefined : String(r.title),
    body: r.body === null ? undefined : String(r.body),
    bodyType: String(r.body_type ?? 'plaintext'),
    group: idOf(r.group_id),
    replyTo: idOf(r.reply_to),
    echoing: idOf(r.echoing),
    attachments,
    likes: Number(r.likes),
    loves: Number(r.loves),
    echoes: Number(r.echoes),
    replies: Number(r.replies),
    views: Number(r.views),
    score: Number(r.score),
    publish: date(r.publish),
    thread: [],
    hashtags: [],
    created: date(r.created),
    updated: date(r.updated),
    editHistory: editHistoryOf(r),
  });
}

function editHistoryOf(r: Row): WireRecord[] | undefined {
  const list = JSON.parse(String(r.edit_history ?? '[]')) as { body: string; editedAt: number }[];
  return list.length ? list.map((e) => ({ body: e.body, editedAt: new Date(e.editedAt) })) : undefined;
}

export function fileRecord(r: Row): WireRecord {
  return compact({
    id: idOf(r.id),
    type: String(r.type),
    supertype: String(r.supertype),
    host: String(r.host),
    hostId: r.host_id === null ? undefined : String(r.host_id),
    width: r.width === null ? undefined : Number(r.width),
    height: r.height === null ? undefined : Number(r.height),
    duration: r.duration === null ? undefined : Number(r.duration),
    status: String(r.status),
    creator: idOf(r.creator),
    post: idOf(r.post),
    public: Boolean(Number(r.public)),
    created: date(r.created),
  });
}

/** Posts a reader may see: not deleted, and outside private groups unless the reader is a member. */
const VISIBLE = `p.deleted IS NULL AND (p.group_id IS NULL OR p.group_id IN (
  SELECT g.id FROM groups g WHERE g.private = 0 OR g.id IN (SELECT group_id FROM group_memberships WHERE user = ?)))`;

export function visiblePost(platform: Platform, id: bigint, reader: bigint | undefined): Row {
  const row = platform.db.get(`SELECT p.* FROM posts p WHERE p.id = ? AND ${VISIBLE}`, id, reader ?? -1n);
  if (!row) throw notFound('Post not found');
  return row;
}

function placeholders(n: number): string {
  return new Array(n).fill('?').join(',');
}

/**
 * Everything needed to show `rows`: the posts they reply to or echo, authors, files, badges,
 * groups, and what the reader has to do with them (own reactions, follows, friendships).
 */
function postPage(platform: Platform, rows: Row[], reader: bigint | undefined, alsoUsers: bigint[] = []): WireRecord {
  const db = platform.db;
  const byId = new Map<bigint, Row>(rows.map((r) => [BigInt(r.id as bigint), r]));
  const parents = [...new Set(rows.flatMap((r) => [r.reply_to, r.echoing]).filter((v) => v !== null && v !== undefined).map((v) => BigInt(v as bigint)))]
    .filter((id) => !byId.has(id));
  if (parents.length) {
    for (const r of db.all(`SELECT p.* FROM posts p WHERE p.id IN (${placeholders(parents.length)}) AND ${VISIBLE}`, ...parents, reader ?? -1n)) {
      byId.set(BigInt(r.id as bigint), r);
    }
  }
  const all = [...byId.values()];
  const postIds = [...byId.keys()];
  const authorIds = [...new Set([...all.map((r) => BigInt(r.author as bigint)), ...alsoUsers])];
  const fileIds = [...new Set(all.flatMap((r) => JSON.parse(String(r.attachments ?? '[]')) as string[]).map((v) => BigInt(v)))];
  const groupIds = [...new Set(all.map((r) => r.group_id).filter((v) => v !== null).map((v) => BigInt(v as bigint)))];

  const users = authorIds.length ? db.all(`SELECT * FROM users WHERE id IN (${placeholders(authorIds.length)})`, ...authorIds) : [];
  const badgeIds = [...new Set(users.flatMap((u) => JSON.parse(String(u.favorite_badges ?? '[]')) as string[]).map((v) => BigInt(v)))];
  const page: WireRecord = {
    posts: all.map(postRecord),
    users: users.map(userRecord),
    files: fileIds.length ? db.all(`SELECT * FROM files WHERE id IN (${placeholders(fileIds.length)})`, ...fileIds).map(fileRecord) : [],
    badges: badgeIds.length ? db.all(`SELECT * FROM badges WHERE id IN (${placeholders(badgeIds.length)})`, ...badgeIds).map(badgeRecord) : [],
    groups: groupIds.length ? db.all(`SELECT * FROM groups WHERE id IN (${placeholders(groupIds.length)})`, ...groupIds).map(groupRecord) : [],
    reactions: [],
    followers: [],
    followees: [],
    friendships: [],
  };
  if (reader === undefined || postIds.length === 0) return page;
  page.reactions = db
    .all(`SELECT * FROM post_reactions WHERE user = ? AND post IN (${placeholders(postIds.length)})`, reader, ...postIds)
    .map((r) => compact({ userId: idOf(r.user), postId: idOf(r.post), type: String(r.type), created: date(r.created), updated: date(r.updated) }));
  const others = authorIds.filter((id) => id !== reader);
  if (others.length) {
    const list = placeholders(others.length);
    page.followers = db.all<{ follower: bigint }>(`SELECT follower FROM follows WHERE followee = ? AND follower IN (${list})`, reader, ...others).map((r) => r.follower);
    page.followees = db.all<{ followee: bigint }>(`SELECT followee FROM follows WHERE follower = ? AND followee IN (${list})`, reader, ...others).map((r) => r.followee);
    page.friendships = others.map((other) => ({ user: other, status: friendshipStatus(platform, reader, other) }));
  }
  return page;
}

function requirePostId(value: unknown): bigint {
  const id = toId(value);
  if (id === undefined) throw badRequest('expected a post id');
  return id;
}

export function register(r: Registry): void {
  r.operation('listHotPosts', (req: { page?: number; range?: string; group?: bigint }, caller, platform) => {
    const page = req.page ?? 1;
    const now = platform.clock.now();
    const since = now - RANGE_MS[req.range ?? 'year'];
    const group = req.group === undefined ? null : req.group;
    const ranked = platform.db
      .all<{ id: bigint; score: bigint; publish: bigint }>(
        `SELECT p.id, p.score, p.publish FROM posts p WHERE ${VISIBLE} AND p.publish >= ? AND (? IS NULL OR p.group_id = ?)`,
        caller.user ?? -1n, since, group, group,
      )
      .map((r) => ({ id: r.id, rank: hotRank(Number(r.score), now - Number(r.publish)) }))
      .sort((a, b) => b.rank - a.rank || (b.id > a.id ? 1 : -1))
      .slice((page - 1) * HOT_PAGE_SIZE, page * HOT_PAGE_SIZE);
    const byId = new Map(
      ranked.length ? platform.db.all(`SELECT * FROM posts WHERE id IN (${placeholders(ranked.length)})`, ...ranked.map((r) => r.id)).map((r) => [BigInt(r.id as bigint), r]) : [],
    );
    const rows = ranked.map((r) => byId.get(r.id)!);
    return { ...postPage(platform, rows, caller.user), threads: rows.map((row) => ({ focus: BigInt(row.id as bigint) })) };
  });

  r.operation('listFeedPosts', (req: { groups?: bigint[]; count?: number; authors?: bigint[]; tags?: string[]; badges?: bigint[]; before?: bigint }, caller, platform) => {
    const where = [VISIBLE];
    const params: unknown[] = [caller.user ?? -1n];
    for (const [column, list] of [['p.group_id', req.groups], ['p.author', req.authors]] as const) {
      if (!list?.length) continue;
      where.push(`${column} IN (${placeholders(list.length)})`);
      params.push(...list);
    }
    if (req.badges?.length) {
      where.push(`p.author IN (SELECT user FROM user_badges WHERE badge IN (${placeholders(req.badges.length)}))`);
      params.push(...req.badges);
    }
    if (req.tags?.length) {
      // Tags live in the body as #name; match them as whole words.
      where.push(`(${req.tags.map(() => "(' ' || p.body || ' ') LIKE ? ESCAPE '\\'").join(' OR ')})`);
      params.push(...req.tags.map((tag) => `%#${tag.replace(/[\\%_]/g, (c) => '\\' + c)}%`));
    }
    if (req.before !== undefined) {
      where.push('p.id < ?');
      params.push(req.before);
    }
    const rows = platform.db.all(`SELECT p.* FROM posts p WHERE ${where.join(' AND ')} ORDER BY p.id DESC LIMIT ?`, ...params, req.count ?? 20);
    return postPage(platform, rows, caller.user);
  });

  r.operation('listUserPostsWithMeta', (req: { user: bigint }, caller, platform) => {
    if (!platform.db.get('SELECT 1 AS x FROM users WHERE id = ?', req.user)) throw notFound('User not found');
    const rows = platform.db.all(`SELECT p.* FROM posts p WHERE ${VISIBLE} AND p.author = ? ORDER BY p.id DESC LIMIT 100`, caller.user ?? -1n, req.user);
    // The profile's own user comes along even without posts, so their favourite badges can show.
    return postPage(platform, rows, caller.user, [req.user]);
  });

  r.operation('getThreadForPost', (req: { post: bigint }, caller, platform) => {
    const focus = visiblePost(platform, req.post, caller.user);
    const replies = platform.db.all(`SELECT p.* FROM posts p WHERE ${VISIBLE} AND p.reply_to = ? ORDER BY p.id LIMIT 200`, caller.user ?? -1n, req.post);
    const page = postPage(platform, [focus, ...replies], caller.user);
    const thread = compact({
      focus: req.post,
      replyTo: focus.reply_to === null ? undefined : (page.posts as WireRecord[]).some((p) => p.id === BigInt(focus.reply_to as bigint)) ? BigInt(focus.reply_to as bigint) : undefined,
      replies: replies.map((row) => BigInt(row.id as bigint)),
    });
    return { ...page, thread };
  });

  r.operation('reactToPost', (req: { postId: bigint; type: string }, caller, platform) => {
    const me = requireUser(caller);
    platform.db.transaction(() => {
      visiblePost(platform, req.postId, me);
      const old = platform.db.get<{ type: string }>('SELECT type FROM post_reactions WHERE post = ? AND user = ?', req.postId, me);
      const now = platform.clock.now();
      if (old) platform.db.run('UPDATE post_reactions SET type = ?, updated = ? WHERE post = ? AND user = ?', req.type, now, req.postId, me);
      else platform.db.run('INSERT INTO post_reactions (post, user, type, created) VALUES (?, ?, ?, ?)', req.postId, me, req.type, now);
      adjustCounts(platform, req.postId, old?.type, -1);
      adjustCounts(platform, req.postId, req.type, +1);
    });
    return undefined;
  });

  r.operation('unlikePost', (req: bigint, caller, platform) => {
    const me = requireUser(caller);
    const postId = requirePostId(req);
    return platform.db.transaction(() => {
      visiblePost(platform, postId, me);
      const old = platform.db.get<{ type: string }>('SELECT type FROM post_reactions WHERE post = ? AND user = ?', postId, me);
      if (old) {
        platform.db.run('DELETE FROM post_reactions WHERE post = ? AND user = ?', postId, me);
        adjustCounts(platform, postId, old.type, -1);
      }
      return Number(platform.db.get<{ likes: bigint }>('SELECT likes FROM posts WHERE id = ?', postId)!.likes);
    });
  });

  // The author replaces the body; the one it replaces goes into the post's edit history.
  r.operation('editPost', (req: { id?: unknown; body?: unknown }, caller, platform) => {
    const me = requireUser(caller);
    const postId = requirePostId(req?.id);
    const body = req?.body;
    if (typeof body !== 'string' || body.length < 1 || body.length > 1337) throw badRequest('body: expected 1 to 1337 characters');
    platform.db.transaction(() => {
      const row = visiblePost(platform, postId, me);
      if (BigInt(row.author as bigint) !== me) throw forbidden('Only the author can edit a post');
      if (row.body === body) return;
      const now = platform.clock.now();
      const history = JSON.parse(String(row.edit_history ?? '[]')) as { body: string; editedAt: number }[];
      history.push({ body: String(row.body ?? ''), editedAt: now });
      platform.db.run('UPDATE posts SET body = ?, edit_history = ?, updated = ? WHERE id = ?', body, JSON.stringify(history), now, postId);
    });
    return undefined;
  });

  r.operation('deletePost', (req: bigint, caller, platform) => {
    const me = requireUser(caller);
    const postId = requirePostId(req);
    platform.db.transaction(() => {
      const row = visiblePost(platform, postId, me);
      if (BigInt(row.author as bigint) !== me) throw forbidden('Only the author can delete a post');
      platform.db.run('UPDATE posts SET deleted = ?, updated = ? WHERE id = ?', platform.clock.now(), platform.clock.now(), postId);
      platform.db.run('DELETE FROM post_reactions WHERE post = ?', postId);
      for (const [column, counter] of [['reply_to', 'replies'], ['echoing', 'echoes']] as const) {
        if (row[column] !== null) platform.db.run(`UPDATE posts SET ${counter} = max(${counter} - 1, 0) WHERE id = ?`, row[column]);
      }
      platform.db.run('UPDATE users SET post_count = max(post_count - 1, 0) WHERE id = ?', me);
    });
    return undefined;
  });
}

/** Moves a post's counters by one reaction of `type` being added (+1) or taken away (−1). */
function adjustCounts(platform: Platform, postId: bigint, type: string | undefined, sign: 1 | -1): void {
  if (type === undefined) return;
  const counter = type === '👍' ? 'likes' : type === '👎' || type === '' ? undefined : 'loves';
  const counterSql = counter ? `, ${counter} = max(${counter} + ?, 0)` : '';
  const params: unknown[] = [sign * reactionWeight(type)];
  if (counter) params.push(sign);
  platform.db.run(`UPDATE posts SET score = score + ?${counterSql} WHERE id = ?`, ...params, postId);
}

import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import type { RunningPlatform } from '../src/app.ts';
import { operation } from '../src/catalogue.ts';
import { defaultConfig } from '../src/config.ts';
import { Platform } from '../src/platform.ts';
import { seed } from '../src/seed.ts';
import { post, sessionFor, start } from './helpers.ts';

const SEEDED_AT = Date.UTC(2026, 2, 14, 15, 9, 26);

function seededPlatform(): Platform {
  const platform = new Platform({ ...defaultConfig(), memory: true, quiet: true });
  expect(seed(platform)).toBe(true);
  return platform;
}

/** Every row of every table, in a fixed order. */
function dump(platform: Platform): Record<string, unknown[]> {
  const tables = platform.db.all<{ name: string }>("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT IN ('schema_migrations') ORDER BY name");
  return Object.fromEntries(tables.map(({ name }) => [name, platform.db.all(`SELECT * FROM "${name}" ORDER BY rowid`)]));
}

describe('seeding', () => {
  afterEach(() => vi.useRealTimers());

  it('builds the same world, row for row, from the same moment', () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(SEEDED_AT);
    const first = seededPlatform();
    vi.setSystemTime(SEEDED_AT);
    const second = seededPlatform();
    try {
      const a = dump(first);
      expect(a.users.length).toBeGreaterThanOrEqual(12);
      expect(a.posts.length).toBeGreaterThan(0);
      expect(dump(second)).toEqual(a);
    } finally {
      first.close();
      second.close();
    }
  });

  it('leaves a database that already has people alone', () => {
    const platform = seededPlatform();
    try {
      const before = dump(platform);
      expect(seed(platform)).toBe(false);
      expect(dump(platform)).toEqual(before);
    } finally {
      platform.close();
    }
  });

  it('keeps counters, reactions and attachments consistent with the rows they count', () => {
    const platform = seededPlatform();
    const { db } = platform;
    try {
      const posts = db.all<any>('SELECT * FROM posts');
      for (const post of posts) {
        const reactions = db.all<{ type: string }>('SELECT type FROM post_reactions WHERE post = ?', post.id);
        expect(Number(post.likes), `likes of ${post.id}`).toBe(reactions.filter((r) => r.type === '👍').length);
        expect(Number(post.score), `score of ${post.id}`).toBe(reactions.reduce((sum, r) => sum + (r.type === '👍' ? 1 : r.type === '👎' ? -1 : 5), 0));
        expect(Number(post.replies)).toBe(posts.filter((p) => p.reply_to === post.id).length);
        expect(Number(post.echoes)).toBe(posts.filter((p) => p.echoing === post.id).length);
        expect(db.get('SELECT 1 AS x FROM post_reactions WHERE post = ? AND user = ?', post.id, post.author), 'nobody reacts to their own post').toBeUndefined();
        for (const file of JSON.parse(post.attachments) as string[]) {
          expect(db.get<any>('SELECT post, creator FROM files WHERE id = ?', BigInt(file))).toEqual({ post: post.id, creator: post.author });
        }
        if (post.group_id !== null) {
          expect(db.get('SELECT 1 AS x FROM group_memberships WHERE group_id = ? AND user = ?', post.group_id, post.author), 'authors belong to the group they post in').toBeDefined();
        }
      }
      for (const user of db.all<any>('SELECT id, post_count FROM users')) {
        expect(Number(user.post_count)).toBe(posts.filter((p) => p.author === user.id).length);
      }
      const pictured = db.all<{ n: bigint }>("SELECT count(*) AS n FROM users WHERE type = 'user' AND demo = 1 AND profile_picture LIKE 'avatar-%'")[0];
      expect(Number(pictured.n)).toBeGreaterThanOrEqual(12);
    } finally {
      platform.close();
    }
  });
});

describe('the seeded records as the platform answers them', () => {
  let p: RunningPlatform;
  beforeAll(async () => {
    p = await start();
  });
  afterAll(() => p.close());

  it('pass the catalogue models of users and notifications', async () => {
    const people = p.platform.db.all<{ username: string }>("SELECT username FROM users WHERE demo = 1 ORDER BY id");
    expect(people.length).toBeGreaterThanOrEqual(12);
    const userModel = operation('getUser').entry.response!;
    const notificationModel = operation('listNotifications').entry.response!.properties!.notifications;
    for (const { username } of people) {
      const user = (await post(p.url, '/get-user', username)).value;
      expect(userModel.parse(user), username).toMatchObject({ tag: 'Ok' });
      const { notifications } = (await post(p.url, '/list-notifications', {}, sessionFor(p, username))).value as { notifications: unknown[] };
      expect(notificationModel.parse(notifications), `notifications of ${username}`).toMatchObject({ tag: 'Ok' });
    }
  });
});

describe('/img', () => {
  let p: RunningPlatform;
  beforeAll(async () => {
    p = await start();
  });
  afterAll(() => p.close());

  async function picture(imageId: string, variant: string): Promise<{ status: number; width: number; height: number; bytes: Buffer }> {
    const res = await fetch(`${p.url}/img/dev/${imageId}/${variant}`);
    const bytes = Buffer.from(await res.arrayBuffer());
    if (res.status !== 200) return { status: res.status, width: 0, height: 0, bytes };
    expect(res.headers.get('content-type')).toBe('image/png');
    expect(bytes.subarray(1, 4).toString('latin1')).toBe('PNG');
    return { status: res.status, width: bytes.readUInt32BE(16), height: bytes.readUInt32BE(20), bytes };
  }

  it.each([
    ['avatar-ann', 'avatar', 64, 64],
    ['avatar-ann', 'morwenprofile', 256, 256],
    ['avatar-qeltHardQuadrexBot', 'thumbnail', 128, 128],
    ['avatar-qelt', 'avatar', 64, 64],
    ['avatar-someone_new', 'avatar', 64, 64],
    ['not-a-known-image', 'public', 512, 512],
  ])('%s in the %s variant is a %i × %i picture', async (imageId, variant, width, height) => {
    expect(await picture(imageId, variant)).toMatchObject({ status: 200, width, height });
  });

  it('paints each person alike every time and differently from the others', async () => {
    const ann = await picture('avatar-ann', 'avatar');
    expect((await picture('avatar-ann', 'avatar')).bytes.equals(ann.bytes)).toBe(true);
    expect((await picture('avatar-bob', 'avatar')).bytes.equals(ann.bytes)).toBe(false);
    // Usernames are case-insensitive, and so are the pictures made from them.
    expect((await picture('avatar-ANN', 'avatar')).bytes.equals(ann.bytes)).toBe(true);
  });

  it('shows post pictures at their own shape in the post variant', async () => {
    const files = p.platform.db.all<{ id: bigint; width: bigint; height: bigint }>("SELECT id, width, height FROM files WHERE supertype = 'image' ORDER BY id");
    expect(files.length).toBeGreaterThan(5);
    const landscape = files.find((f) => f.width > f.height)!;
    const shown = await picture(String(landscape.id), 'morwenprofile');
    expect(shown.width).toBe(1000);
    expect(shown.height).toBe(Math.round((1000 * Number(landscape.height)) / Number(landscape.width)));
  });

  it('refuses addresses that are not account, id and variant', async () => {
    for (const path of ['/img/dev/avatar-ann', '/img/dev//avatar', `/img/dev/${'x'.repeat(129)}/avatar`]) {
      expect((await fetch(p.url + path)).status, path).toBe(404);
    }
  });
});

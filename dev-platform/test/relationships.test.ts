import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { RunningPlatform } from '../src/app.ts';
import { post, sessionFor, start } from './helpers.ts';

let p: RunningPlatform;
const sessions = new Map<string, string>();

const idOf = (username: string) => p.platform.userIdByUsername(username)!;
const as = (username: string) => {
  if (!sessions.has(username)) sessions.set(username, sessionFor(p, username));
  return sessions.get(username)!;
};
const call = (who: string | undefined, path: string, body: unknown) => post(p.url, path, body, who && as(who));
const statusBetween = async (me: string, other: string) => ((await call(me, '/get-friendship-status', idOf(other))).value as { status: string }).status;
const notificationsOf = (username: string, category: string) =>
  p.platform.db.all<{ body: string }>('SELECT body FROM notifications WHERE user = ? AND category = ? ORDER BY posted', idOf(username), category).map((r) => r.body);

beforeAll(async () => {
  p = await start();
});
afterAll(() => p.close());

describe('following', () => {
  it('follows and unfollows, answers amIFollowing, and tells the followed user once', async () => {
    const following = async () => (await call('gwen', '/am-i-following', idOf('lena'))).value;
    expect(await following()).toBe(false);
    for (let i = 0; i < 2; i++) expect((await call('gwen', '/follow-user', idOf('lena'))).status).toBe(200);
    expect(await following()).toBe(true);
    expect(notificationsOf('lena', 'follow').filter((b) => b === 'gwen started following you.')).toHaveLength(1);
    expect((await call('gwen', '/unfollow-user', idOf('lena'))).status).toBe(200);
    expect(await following()).toBe(false);
  });

  it('refuses anonymous callers, oneself, unknown users and malformed ids', async () => {
    for (const [who, path, body, status] of [
      [undefined, '/follow-user', idOf('ann'), 401],
      ['gwen', '/follow-user', idOf('gwen'), 400],
      ['gwen', '/follow-user', 999_999n, 404],
      ['gwen', '/follow-user', 'ann', 400],
      ['gwen', '/create-friend-request', idOf('gwen'), 400],
      ['gwen', '/create-friend-request', 999_999n, 404],
      [undefined, '/get-friendship-status', idOf('ann'), 401],
    ] as const) {
      expect((await call(who, path, body)).status, `${who} ${path} ${body}`).toBe(status);
    }
  });

  it('leaves notifications out when the followed user switched them off', async () => {
    p.platform.db.run(`INSERT OR REPLACE INTO preferences (user, data, created) VALUES (?, '{"notifyFollows":false}', 0)`, idOf('hugo'));
    await call('gwen', '/follow-user', idOf('hugo'));
    expect(notificationsOf('hugo', 'follow').some((b) => b.startsWith('gwen'))).toBe(false);
  });
});

describe('friendship', () => {
  it('walks request, rescind, request, accept and defriend, each answer matching the status after it', async () => {
    // [actor, operation, other, expected status code, gwen's status towards felix afterwards]
    const steps: [string, string, string, number, string][] = [
      ['gwen', '/accept-friend-request', 'felix', 404, 'none'],
      ['gwen', '/create-friend-request', 'felix', 200, 'pending_outgoing'],
      ['gwen', '/create-friend-request', 'felix', 409, 'pending_outgoing'],
      ['felix', '/create-friend-request', 'gwen', 409, 'pending_outgoing'],
      ['gwen', '/recind-friend-request', 'felix', 200, 'none'],
      ['gwen', '/recind-friend-request', 'felix', 404, 'none'],
      ['gwen', '/create-friend-request', 'felix', 200, 'pending_outgoing'],
      ['gwen', '/decline-friend-request', 'felix', 200, 'none'],
      ['felix', '/create-friend-request', 'gwen', 200, 'pending_incoming'],
      ['gwen', '/accept-friend-request', 'felix', 200, 'friends'],
      ['felix', '/create-friend-request', 'gwen', 409, 'friends'],
      ['felix', '/delete-friendship', 'gwen', 200, 'none'],
      ['felix', '/delete-friendship', 'gwen', 404, 'none'],
    ];
    for (const [actor, path, other, code, after] of steps) {
      const reply = await call(actor, path, idOf(other));
      expect(reply.status, `${actor} ${path} ${other}: ${reply.text}`).toBe(code);
      expect(await statusBetween('gwen', 'felix'), `after ${actor} ${path}`).toBe(after);
    }
    expect(notificationsOf('felix', 'friendRequest')).toContain('gwen wants to be your friend.');
    expect(notificationsOf('felix', 'friendRequest')).toContain('gwen accepted your friend request.');
  });

  it('answers the bond id of an open request and shows the other side as incoming', async () => {
    const created = (await call('jonas', '/create-friend-request', idOf('kai'))).value as { id: bigint };
    expect(await call('jonas', '/get-friendship-status', idOf('kai'))).toMatchObject({ value: { status: 'pending_outgoing', bondId: created.id } });
    expect(await call('kai', '/get-friendship-status', idOf('jonas'))).toMatchObject({ value: { status: 'pending_incoming', bondId: created.id } });
    // Declining from the receiving side ends it for both.
    expect((await call('kai', '/decline-friend-request', idOf('jonas'))).status).toBe(200);
    expect(await statusBetween('jonas', 'kai')).toBe('none');
  });

  it('shows the new status in the feed’s denormalised friendships', async () => {
    await call('gwen', '/create-friend-request', idOf('ann'));
    const page = (await call('gwen', '/list-user-posts-with-meta', { user: idOf('ann') })).value as { friendships: { user: bigint; status: string }[] };
    expect(page.friendships.find((f) => f.user === idOf('ann'))?.status).toBe('pending_outgoing');
  });
});

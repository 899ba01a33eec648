import { badRequest, conflict, notFound } from '../failure.ts';
import type { Platform } from '../platform.ts';
import type { Registry } from '../registry.ts';
import { imageUrl, requireUser, toId, userRow } from './common.ts';
import { createNotification } from './notifications.ts';
import { preferencesOf } from './users.ts';

export type FriendshipStatus = 'friends' | 'pending_outgoing' | 'pending_incoming' | 'none';

/** Friendships are stored once per pair, smaller id first. */
function pair(a: bigint, b: bigint): [bigint, bigint] {
  return a < b ? [a, b] : [b, a];
}

export function friendshipStatus(platform: Platform, me: bigint, other: bigint): FriendshipStatus {
  return friendship(platform, me, other).status;
}

function friendship(platform: Platform, me: bigint, other: bigint): { status: FriendshipStatus; bondId?: bigint } {
  const [low, high] = pair(me, other);
  if (platform.db.get('SELECT 1 AS x FROM friendships WHERE low = ? AND high = ?', low, high)) return { status: 'friends' };
  const sent = platform.db.get<{ id: bigint }>('SELECT id FROM friend_requests WHERE requester = ? AND target = ?', me, other);
  if (sent) return { status: 'pending_outgoing', bondId: sent.id };
  const received = platform.db.get<{ id: bigint }>('SELECT id FROM friend_requests WHERE requester = ? AND target = ?', other, me);
  if (received) return { status: 'pending_incoming', bondId: received.id };
  return { status: 'none' };
}

/** The other user of a relationship request: a known user who is not the caller. */
function otherUser(platform: Platform, me: bigint, request: unknown): bigint {
  const other = toId(request);
  if (other === undefined) throw badRequest('expected a user id');
  if (other === me) throw badRequest('That is you');
  userRow(platform, other);
  return other;
}

type Kind = 'follow' | 'friendRequest';
const PREFERENCE: Record<Kind, string> = { follow: 'notifyFollows', friendRequest: 'notifyFriendRequests' };

/** Tells `to` what `from` did, unless `to` switched that kind of notification off. */
function tell(platform: Platform, to: bigint, from: bigint, kind: Kind, title: string, body: (name: string) => string): void {
  if (preferencesOf(platform, to)[PREFERENCE[kind]] === false) return;
  const sender = userRow(platform, from);
  const picture = sender.profile_picture === null ? 'avatar-qelt' : String(sender.profile_picture);
  createNotification(platform, to, { title, body: body(String(sender.username)), category: kind, href: `/profile#${from}`, icon: imageUrl(platform, picture) });
}

export function register(r: Registry): void {
  r.operation('amIFollowing', (req: unknown, caller, platform) => {
    const me = requireUser(caller);
    const other = toId(req);
    if (other === undefined) throw badRequest('expected a user id');
    return platform.db.get('SELECT 1 AS x FROM follows WHERE follower = ? AND followee = ?', me, other) !== undefined;
  });

  r.operation('followUser', (req: unknown, caller, platform) => {
    const me = requireUser(caller);
    const other = otherUser(platform, me, req);
    const added = platform.db.run('INSERT OR IGNORE INTO follows (follower, followee, created) VALUES (?, ?, ?)', me, other, platform.clock.now());
    if (added.changes > 0) tell(platform, other, me, 'follow', 'New follower', (name) => `${name} started following you.`);
    return undefined;
  });

  r.operation('unfollowUser', (req: unknown, caller, platform) => {
    const me = requireUser(caller);
    const other = otherUser(platform, me, req);
    platform.db.run('DELETE FROM follows WHERE follower = ? AND followee = ?', me, other);
    return undefined;
  });

  r.operation('getFriendshipStatus', (req: unknown, caller, platform) => {
    const me = requireUser(caller);
    const other = toId(req);
    if (other === undefined) throw badRequest('expected a user id');
    return other === me ? { status: 'none' } : friendship(platform, me, other);
  });

  r.operation('createFriendRequest', (req: unknown, caller, platform) => {
    const me = requireUser(caller);
    const other = otherUser(platform, me, req);
    const id = platform.db.transaction(() => {
      const current = friendship(platform, me, other).status;
      if (current === 'friends') throw conflict('You are already friends');
      if (current === 'pending_outgoing') throw conflict('You already asked');
      if (current === 'pending_incoming') throw conflict('They already asked you: accept their request');
      const now = platform.clock.now();
      const bond = platform.ids.next(now);
      platform.db.run('INSERT INTO friend_requests (id, requester, target, created) VALUES (?, ?, ?, ?)', bond, me, other, now);
      return bond;
    });
    tell(platform, other, me, 'friendRequest', 'Friend request', (name) => `${name} wants to be your friend.`);
    return { id };
  });

  r.operation('recindFriendRequest', (req: unknown, caller, platform) => {
    const me = requireUser(caller);
    const other = otherUser(platform, me, req);
    const gone = platform.db.run('DELETE FROM friend_requests WHERE requester = ? AND target = ?', me, other);
    if (gone.changes === 0) throw notFound('No friend request to withdraw');
    return undefined;
  });

  r.operation('acceptFriendRequest', (req: unknown, caller, platform) => {
    const me = requireUser(caller);
    const other = otherUser(platform, me, req);
    platform.db.transaction(() => {
      const gone = platform.db.run('DELETE FROM friend_requests WHERE requester = ? AND target = ?', other, me);
      if (gone.changes === 0) throw notFound('No friend request to accept');
      // A crossed request the other way is settled by the friendship too.
      platform.db.run('DELETE FROM friend_requests WHERE requester = ? AND target = ?', me, other);
      const [low, high] = pair(me, other);
      platform.db.run('INSERT OR IGNORE INTO friendships (low, high, created) VALUES (?, ?, ?)', low, high, platform.clock.now());
    });
    tell(platform, other, me, 'friendRequest', 'Friend request accepted', (name) => `${name} accepted your friend request.`);
    return undefined;
  });

  // Declines a request received, or withdraws one sent: the profile's "Rescind" uses it that way.
  r.operation('declineFriendRequest', (req: unknown, caller, platform) => {
    const me = requireUser(caller);
    const other = otherUser(platform, me, req);
    const gone = platform.db.run('DELETE FROM friend_requests WHERE (requester = ? AND target = ?) OR (requester = ? AND target = ?)', other, me, me, other);
    if (gone.changes === 0) throw notFound('No friend request between you');
    return undefined;
  });

  r.operation('deleteFriendship', (req: unknown, caller, platform) => {
    const me = requireUser(caller);
    const other = otherUser(platform, me, req);
    const [low, high] = pair(me, other);
    const gone = platform.db.run('DELETE FROM friendships WHERE low = ? AND high = ?', low, high);
    if (gone.changes === 0) throw notFound('You are not friends');
    return undefined;
  });
}

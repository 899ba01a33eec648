import type { Row } from '../db/database.ts';
import { badRequest, notFound } from '../failure.ts';
import type { Platform } from '../platform.ts';
import { badgeRecord, userRecord, type WireRecord } from '../records.ts';
import type { Registry } from '../registry.ts';
import { requireUser, toId, userRow } from './common.ts';

const PREFERENCE_DEFAULTS = {
  mode: 'dark',
  language: 'en',
  reduceMovement: false,
  notifyMentions: true,
  notifyReplies: true,
  notifyLikes: true,
  notifyFollows: true,
  notifyFriendRequests: true,
  notifyDirectMessages: true,
  notifyGroupActivity: true,
  notifyAchievements: true,
  pushEnabled: true,
  emailEnabled: false,
  emailDigest: 'none',
  fontSize: 'medium',
};

export function preferencesOf(platform: Platform, user: bigint): WireRecord {
  const row = platform.db.get<{ data: string; created: bigint; updated: bigint | null }>('SELECT data, created, updated FROM preferences WHERE user = ?', user);
  const stored = row ? (JSON.parse(row.data) as WireRecord) : {};
  const record: WireRecord = { id: user, ...PREFERENCE_DEFAULTS, ...stored };
  if (row) record.created = new Date(Number(row.created));
  if (row?.updated != null) record.updated = new Date(Number(row.updated));
  return record;
}

function findUser(platform: Platform, key: unknown): Row | undefined {
  const id = typeof key === 'string' ? undefined : toId(key);
  if (id !== undefined) return platform.db.get('SELECT * FROM users WHERE id = ?', id);
  if (typeof key === 'string') return platform.db.get('SELECT * FROM users WHERE slug = ? OR username = ?', key.toLowerCase(), key);
  return undefined;
}

export function register(r: Registry): void {
  r.operation('getCurrentUser', (_req, caller, platform) => {
    const me = requireUser(caller);
    const user = userRecord(userRow(platform, me));
    const badges = platform.db
      .all('SELECT b.* FROM badges b JOIN user_badges ub ON ub.badge = b.id WHERE ub.user = ? ORDER BY ub.granted', me)
      .map(badgeRecord);
    const followees = platform.db.all<{ followee: bigint }>('SELECT followee FROM follows WHERE follower = ? ORDER BY created', me).map((r) => r.followee);
    const friends = platform.db
      .all<{ other: bigint }>('SELECT CASE WHEN low = ? THEN high ELSE low END AS other FROM friendships WHERE low = ? OR high = ? ORDER BY created', me, me, me)
      .map((r) => r.other);
    const roles = platform.db.all<{ role: string }>('SELECT role FROM user_roles WHERE user = ? ORDER BY role', me).map((r) => r.role);
    return { user, badges, followees, friends, roles, preferences: preferencesOf(platform, me) };
  });

  r.operation('getUser', (req: unknown, _caller, platform) => {
    if (typeof req !== 'string' && toId(req) === undefined) throw badRequest('expected a user id or slug');
    const row = findUser(platform, req);
    if (!row) throw notFound('User not found');
    return userRecord(row);
  });

  r.operation('getUsers', (req: unknown, _caller, platform) => {
    if (!Array.isArray(req)) throw badRequest('expected array');
    const rows: WireRecord[] = [];
    for (const key of req.slice(0, 100)) {
      const id = toId(key);
      const row = id === undefined ? undefined : platform.db.get('SELECT * FROM users WHERE id = ?', id);
      if (row) rows.push(userRecord(row));
    }
    return rows;
  });
}

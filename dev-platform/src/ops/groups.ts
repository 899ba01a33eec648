import type { Row } from '../db/database.ts';
import { badRequest, conflict, forbidden, notFound } from '../failure.ts';
import type { Platform } from '../platform.ts';
import { groupRecord, membershipRecord, userRecord } from '../records.ts';
import type { Registry } from '../registry.ts';
import { requireUser, toId, userRow } from './common.ts';

const GROUP_COLUMNS = 'g.*, (SELECT count(*) FROM group_memberships m WHERE m.group_id = g.id) AS members';
export const MEMBER_PERMISSIONS = ['read', 'write'];
export const OWNER_PERMISSIONS = ['read', 'write', 'manage_content', 'manage_users', 'manage_mods'];
const SLUG = /^[A-Za-z0-9_]{3,20}$/;

export function isGroupMember(platform: Platform, group: bigint, user: bigint): boolean {
  return platform.db.get('SELECT 1 AS x FROM group_memberships WHERE group_id = ? AND user = ?', group, user) !== undefined;
}

function groupById(platform: Platform, id: bigint): Row | undefined {
  return platform.db.get(`SELECT ${GROUP_COLUMNS} FROM groups g WHERE g.id = ? AND g.deleted IS NULL`, id);
}

function membership(platform: Platform, group: bigint, user: bigint): Row | undefined {
  return platform.db.get('SELECT * FROM group_memberships WHERE group_id = ? AND user = ?', group, user);
}

function requireGroupId(req: unknown): bigint {
  const id = toId(req);
  if (id === undefined) throw badRequest('expected a group id');
  return id;
}

export function register(r: Registry): void {
  r.operation('listGroupsImIn', (_req, caller, platform) => {
    const me = requireUser(caller);
    const groups = platform.db
      .all(`SELECT ${GROUP_COLUMNS} FROM groups g JOIN group_memberships gm ON gm.group_id = g.id WHERE gm.user = ? AND g.deleted IS NULL ORDER BY gm.created`, me)
      .map(groupRecord);
    const groupMemberships = platform.db.all('SELECT * FROM group_memberships WHERE user = ? ORDER BY created', me).map(membershipRecord);
    return { groups, groupMemberships };
  });

  r.operation('listGroupsUnauthenticated', (req: { substring?: string; skip?: number; limit?: number }, _caller, platform) => {
    const pattern = `%${(req.substring ?? '').replace(/[\\%_]/g, (c) => '\\' + c)}%`;
    const groups = platform.db
      .all(
        `SELECT ${GROUP_COLUMNS} FROM groups g
         WHERE g.private = 0 AND g.deleted IS NULL AND (g.name LIKE ? ESCAPE '\\' OR g.slug LIKE ? ESCAPE '\\')
         ORDER BY members DESC, g.id LIMIT ? OFFSET ?`,
        pattern, pattern, Math.trunc(req.limit ?? 50), Math.trunc(req.skip ?? 0),
      )
      .map(groupRecord);
    return { groups };
  });

  r.operation('createGroup', (req: { name: string; slug: string; private: boolean }, caller, platform) => {
    const me = requireUser(caller);
    // The catalogue checks the lengths as sent; a name of spaces is still no name.
    const name = req.name.trim();
    if (name.length < 3 || name.length > 30) throw badRequest('A group name needs 3 to 30 characters');
    if (!SLUG.test(req.slug)) throw badRequest('A group slug is 3 to 20 letters, digits or "_"');
    const owned = platform.db.get<{ n: bigint }>('SELECT count(*) AS n FROM groups WHERE owner = ? AND deleted IS NULL', me)!.n;
    const limit = BigInt((userRow(platform, me).group_limit as bigint | null) ?? 10n);
    if (owned >= limit) throw forbidden(`You can own at most ${limit} groups`);
    const lower = req.slug.toLowerCase();
    if (platform.db.get('SELECT 1 AS x FROM groups WHERE lower_slug = ?', lower)) throw conflict('That group slug is already taken');
    const now = platform.clock.now();
    const id = platform.ids.next(now);
    platform.db.transaction(() => {
      platform.db.run(
        'INSERT INTO groups (id, slug, lower_slug, name, creator, owner, private, created) VALUES (?, ?, ?, ?, ?, ?, ?, ?)',
        id, req.slug, lower, name, me, me, Number(req.private), now,
      );
      platform.db.run('INSERT INTO group_memberships (group_id, user, permissions, created) VALUES (?, ?, ?, ?)', id, me, JSON.stringify(OWNER_PERMISSIONS), now);
      // A new group starts with one channel to talk in.
      const chat = platform.ids.next(now);
      platform.db.run("INSERT INTO chats (id, type, name, creator, group_id, created, updated) VALUES (?, 'group', 'general', ?, ?, ?, ?)", chat, me, id, now, now);
    });
    return groupRecord(groupById(platform, id)!);
  });

  r.operation('joinGroup', (req: unknown, caller, platform) => {
    const me = requireUser(caller);
    const group = groupById(platform, requireGroupId(req));
    if (!group) throw notFound('Group not found');
    const existing = membership(platform, group.id as bigint, me);
    if (existing) return membershipRecord(existing);
    if (Number(group.private) === 1) throw forbidden('This group is private: its owner has to let you in');
    platform.db.run('INSERT INTO group_memberships (group_id, user, permissions, created) VALUES (?, ?, ?, ?)', group.id, me, JSON.stringify(MEMBER_PERMISSIONS), platform.clock.now());
    return membershipRecord(membership(platform, group.id as bigint, me)!);
  });

  r.operation('leaveGroup', (req: unknown, caller, platform) => {
    const me = requireUser(caller);
    const group = groupById(platform, requireGroupId(req));
    if (!group || (Number(group.private) === 1 && !isGroupMember(platform, group.id as bigint, me))) throw notFound('Group not found');
    if (group.owner === me) throw badRequest('The owner cannot leave their own group');
    if (!isGroupMember(platform, group.id as bigint, me)) throw notFound('You are not a member of this group');
    platform.db.run('DELETE FROM group_memberships WHERE group_id = ? AND user = ?', group.id, me);
  });

  // The people of a group with their permissions; the group page resolves channel authors from it.
  r.operation('listGroupMembers', (req: { groupId?: unknown } | undefined, caller, platform) => {
    const me = requireUser(caller);
    const id = toId(req?.groupId);
    if (id === undefined) throw badRequest('groupId: expected a group id');
    const group = groupById(platform, id);
    if (!group || (Number(group.private) === 1 && !isGroupMember(platform, id, me))) throw notFound('Group not found');
    const rows = platform.db.all('SELECT * FROM group_memberships WHERE group_id = ? ORDER BY created LIMIT 500', group.id);
    const users = rows.map((m) => userRecord(userRow(platform, m.user as bigint)));
    return { members: rows.map(membershipRecord), users };
  });
}

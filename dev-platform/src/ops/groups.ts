import type { Platform } from '../platform.ts';
import { groupRecord, membershipRecord } from '../records.ts';
import type { Registry } from '../registry.ts';
import { requireUser } from './common.ts';

const GROUP_COLUMNS = 'g.*, (SELECT count(*) FROM group_memberships m WHERE m.group_id = g.id) AS members';

export function isGroupMember(platform: Platform, group: bigint, user: bigint): boolean {
  return platform.db.get('SELECT 1 AS x FROM group_memberships WHERE group_id = ? AND user = ?', group, user) !== undefined;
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
}

import { badRequest } from '../failure.ts';
import type { Platform } from '../platform.ts';
import { operation } from '../catalogue.ts';
import { compact, notificationRecord, type WireRecord } from '../records.ts';
import type { Registry } from '../registry.ts';
import { imageUrl, requireUser, toId } from './common.ts';

export interface NewNotification {
  title: string;
  body: string;
  icon?: string;
  subtitle?: string;
  href?: string;
  category?: string;
  points?: number;
  vidirazi?: number;
  autotheme?: boolean;
}

/** Stores a notification for `user` and pushes it to the user's live listeners. */
export function createNotification(platform: Platform, user: bigint, n: NewNotification): WireRecord {
  const now = platform.clock.now();
  const id = platform.ids.next(now);
  const candidate = compact({
    id,
    user,
    title: n.title,
    subtitle: n.subtitle,
    body: n.body,
    icon: n.icon ?? imageUrl(platform, 'avatar-qelt'),
    href: n.href,
    category: n.category ?? 'general',
    posted: new Date(now),
    points: n.points,
    vidirazi: n.vidirazi,
    autotheme: n.autotheme,
  });
  // Whatever a test pushes must be a notification the client could have received.
  const checked = operation('listenForNotifications').entry.response!.parse(candidate);
  if (checked.tag === 'Err') throw badRequest(checked.error);
  platform.db.run(
    `INSERT INTO notifications (id, user, title, subtitle, body, icon, href, category, points, vidirazi, autotheme, posted)
     VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)`,
    id, user, candidate.title, candidate.subtitle ?? null, candidate.body, candidate.icon, candidate.href ?? null, candidate.category,
    candidate.points ?? null, candidate.vidirazi ?? null, candidate.autotheme === undefined ? null : Number(candidate.autotheme), now,
  );
  const record = notificationRecord(platform.db.get('SELECT * FROM notifications WHERE id = ?', id)!);
  platform.hub.publish([user], { kind: 'notification', notification: record });
  return record;
}

/** The ids a request names, or undefined for "all of them". */
function named(ids: unknown): bigint[] | undefined {
  if (ids === undefined || ids === null) return undefined;
  if (!Array.isArray(ids)) throw badRequest('notificationIds: expected array');
  return ids.map((v, i) => {
    const id = toId(v);
    if (id === undefined) throw badRequest(`notificationIds: item[${i}]: expected integer`);
    return id;
  });
}

export function register(r: Registry): void {
  r.operation(
    'listNotifications',
    (req: { limit?: number; offset?: number; category?: string; unreadOnly?: boolean }, caller, platform) => {
      const me = requireUser(caller);
      const where = ['user = ?'];
      const params: unknown[] = [me];
      if (req.category) (where.push('category = ?'), params.push(req.category));
      if (req.unreadOnly) where.push('read IS NULL');
      const notifications = platform.db
        .all(`SELECT * FROM notifications WHERE ${where.join(' AND ')} ORDER BY posted DESC, id DESC LIMIT ? OFFSET ?`,
          ...params, Math.trunc(req.limit ?? 20), Math.trunc(req.offset ?? 0))
        .map(notificationRecord);
      const counts = platform.db.get<{ unread: bigint; unclaimed: bigint; vidirazi: bigint }>(
        `SELECT count(*) FILTER (WHERE read IS NULL) AS unread,
                count(*) FILTER (WHERE points > 0) AS unclaimed,
                count(*) FILTER (WHERE vidirazi > 0) AS vidirazi
         FROM notifications WHERE user = ?`, me,
      )!;
      return {
        notifications,
        unreadCount: Number(counts.unread),
        unclaimedCount: Number(counts.unclaimed),
        unclaimedVidiraziCount: Number(counts.vidirazi),
      };
    },
  );

  r.operation('markNotificationsRead', (req: { notificationIds?: unknown[] }, caller, platform) => {
    const me = requireUser(caller);
    const ids = named(req.notificationIds);
    const now = platform.clock.now();
    platform.db.transaction(() => {
      if (!ids) platform.db.run('UPDATE notifications SET read = ? WHERE user = ? AND read IS NULL', now, me);
      else for (const id of ids) platform.db.run('UPDATE notifications SET read = ? WHERE id = ? AND user = ? AND read IS NULL', now, id, me);
    });
    return { success: true };
  });

  // Deleting a notification that carries points or Vidirazi is how they are claimed.
  r.operation('deleteNotifications', (req: { notificationIds?: unknown[] }, caller, platform) => {
    const me = requireUser(caller);
    const ids = named(req.notificationIds);
    platform.db.transaction(() => {
      const rows = ids
        ? ids.map((id) => platform.db.get<{ id: bigint; points: bigint | null; vidirazi: bigint | null }>('SELECT id, points, vidirazi FROM notifications WHERE id = ? AND user = ?', id, me)).filter((r) => r !== undefined)
        : platform.db.all<{ id: bigint; points: bigint | null; vidirazi: bigint | null }>('SELECT id, points, vidirazi FROM notifications WHERE user = ?', me);
      let points = 0n;
      let vidirazi = 0n;
      for (const row of rows) {
        if (row.points && row.points > 0n) points += row.points;
        if (row.vidirazi && row.vidirazi > 0n) vidirazi += row.vidirazi;
        platform.db.run('DELETE FROM notifications WHERE id = ?', row.id);
      }
      if (points || vidirazi) platform.db.run('UPDATE users SET points = points + ?, vidirazi = vidirazi + ? WHERE id = ?', points, vidirazi, me);
    });
    return { success: true };
  });

  r.stream('listenForNotifications', (_req, caller, send, platform) => {
    const me = requireUser(caller);
    const stop = platform.hub.listen(me, (event) => {
      if (event.kind === 'notification') send(event.notification);
    });
    return { close: stop };
  });
}

import { describe, expect, it, vi } from 'vitest';
import type { NotificationRecord } from '../foundation/operations.ts';
import { listed, NotificationFeed } from './feed.svelte.ts';

const record = (id: bigint, minutes: number, extra: Partial<NotificationRecord> = {}): NotificationRecord =>
  ({ id, user: 1n, title: `t${id}`, body: 'b', icon: '/i.png', posted: new Date(minutes * 60_000), ...extra });

function setup(reply: NotificationRecord[] = [], unclaimedCount = 0) {
  const records = new Map<bigint, NotificationRecord>();
  const api = {
    listNotifications: vi.fn(async () => ({ notifications: reply, unclaimedCount })),
    markNotificationsRead: vi.fn(async () => ({ success: true })),
    deleteNotifications: vi.fn(async () => ({ success: true })),
    listenForNotifications: vi.fn(),
  };
  const changed = vi.fn();
  const feed = new NotificationFeed(api, () => records, changed, () => new Date(99));
  return { records, api, changed, feed };
}

describe('notification feed', () => {
  it('lists newest first without chat notifications, up to a limit', () => {
    const all = [record(1n, 1), record(2n, 3, { href: '/messages/5' }), record(3n, 2), record(4n, 0, { href: '/g/cats' })];
    expect(listed(all).map((r) => r.id)).toEqual([3n, 1n, 4n]);
    expect(listed(all, 2).map((r) => r.id)).toEqual([3n, 1n]);
  });

  it('loads into the store and remembers unclaimed points', async () => {
    const s = setup([record(1n, 1, { points: 1234 })], 1);
    await s.feed.load();
    expect(s.records.get(1n)?.points).toBe(1234);
    expect(s.feed.unclaimed).toBe(true);
    expect(s.feed.loading).toBe(false);
  });

  it('marks all read, deletes one (claiming) and clears all', async () => {
    const s = setup([record(1n, 1), record(2n, 2, { points: 10 })]);
    await s.feed.load();
    await s.feed.markAllRead();
    expect([...s.records.values()].map((r) => r.read)).toEqual([new Date(99), new Date(99)]);
    await s.feed.remove(2n);
    expect(s.api.deleteNotifications).toHaveBeenLastCalledWith({ notificationIds: [2n] });
    expect([...s.records.keys()]).toEqual([1n]);
    await s.feed.clearAll();
    expect(s.api.deleteNotifications).toHaveBeenLastCalledWith({});
    expect(s.records.size).toBe(0);
    expect(s.changed).toHaveBeenCalledTimes(4);
  });

  it.each([
    ['load', 'listNotifications', 'Failed to load notifications:', (f: NotificationFeed) => f.load()],
    ['mark all read', 'markNotificationsRead', 'Failed to mark notifications as read:', (f: NotificationFeed) => f.markAllRead()],
    ['delete', 'deleteNotifications', 'Failed to delete notification:', (f: NotificationFeed) => f.remove(1n)],
    ['clear', 'deleteNotifications', 'Failed to clear notifications:', (f: NotificationFeed) => f.clearAll()],
  ] as const)('a failed %s logs and keeps the list', async (_name, op, text, act) => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const s = setup();
    s.records.set(1n, record(1n, 1));
    s.api[op].mockRejectedValue('boom');
    await act(s.feed);
    expect(error).toHaveBeenCalledWith(text, 'boom');
    expect(s.records.get(1n)).toEqual(record(1n, 1));
    expect(s.feed.deleting.size).toBe(0);
    error.mockRestore();
  });
});

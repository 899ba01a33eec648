// Loading, live updates and the actions shared by the notifications popover and page. The
// records live in the entity store; this holds only what the lists show around them.
import { SvelteSet } from 'svelte/reactivity';
import type { OperationSocketHandle } from '../foundation/api-client.ts';
import type { NotificationRecord } from '../foundation/operations.ts';
import { isChatNotification } from './text.ts';

export interface FeedApi {
  listNotifications(request: Record<string, never>): Promise<{ notifications: NotificationRecord[]; unclaimedCount?: number }>;
  markNotificationsRead(request: { notificationIds?: bigint[] }): Promise<unknown>;
  deleteNotifications(request: { notificationIds?: bigint[] }): Promise<unknown>;
  listenForNotifications(): OperationSocketHandle<NotificationRecord>;
}

/** Listed notifications, newest first; chat notifications never appear. */
export function listed(records: Iterable<NotificationRecord>, limit = Infinity): NotificationRecord[] {
  return [...records]
    .filter((record) => !isChatNotification(record))
    .sort((a, b) => b.posted.getTime() - a.posted.getTime())
    .slice(0, limit);
}

export class NotificationFeed {
  loading = $state(false);
  /** The last list reply reported notifications with something to claim. */
  unclaimed = $state(false);
  deleting = new SvelteSet<bigint>();

  constructor(
    private readonly api: FeedApi,
    private readonly records: () => Map<bigint, NotificationRecord>,
    /** The unread count changed: the tray shows it. */
    private readonly changed: () => void = () => {},
    // A clock, not state: each call reads the time afresh.
    // eslint-disable-next-line svelte/prefer-svelte-reactivity
    private readonly now: () => Date = () => new Date(),
  ) {}

  async load(): Promise<void> {
    this.loading = true;
    try {
      const reply = await this.api.listNotifications({});
      for (const record of reply.notifications) this.records().set(record.id, record);
      this.unclaimed = (reply.unclaimedCount ?? 0) > 0;
      this.changed();
    } catch (err) {
      console.error('Failed to load notifications:', err);
    } finally {
      this.loading = false;
    }
  }

  /** Stores each pushed notification until the returned close is called. */
  live(): () => void {
    const socket = this.api.listenForNotifications();
    socket.listen((record) => {
      if (record?.id === undefined || record.id === null) return;
      this.records().set(record.id, record);
      this.changed();
    });
    return () => socket.close();
  }

  async markAllRead(): Promise<void> {
    try {
      await this.api.markNotificationsRead({});
      const now = this.now();
      for (const [id, record] of this.records()) if (!record.read) this.records().set(id, { ...record, read: now });
      this.changed();
    } catch (err) {
      console.error('Failed to mark notifications as read:', err);
    }
  }

  /** Deletes one; claiming points is the same call. */
  async remove(id: bigint): Promise<void> {
    this.deleting.add(id);
    try {
      await this.api.deleteNotifications({ notificationIds: [id] });
      this.records().delete(id);
      this.changed();
    } catch (err) {
      console.error('Failed to delete notification:', err);
    } finally {
      this.deleting.delete(id);
    }
  }

  async clearAll(): Promise<void> {
    try {
      await this.api.deleteNotifications({});
      this.records().clear();
      this.unclaimed = false;
      this.changed();
    } catch (err) {
      console.error('Failed to clear notifications:', err);
    }
  }
}

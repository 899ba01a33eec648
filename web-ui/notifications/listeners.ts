// The chat-message and notification listeners: they run from sign-in to sign-out, also while
// the main window sits in the tray, and decide between the tray badge, an in-app toast, a
// themed overlay toast and a system notification.
import type { OperationSocketHandle } from '../foundation/api-client.ts';
import type { NativeAdapter } from '../foundation/native-adapter.ts';
import type { ChatStreamEvent, NotificationRecord, User } from '../foundation/operations.ts';
import { avatarAddress } from '../shared/image-address.ts';
import { cut, isChatNotification, isChatOnScreen, stripTags } from './text.ts';

export interface InAppToast {
  id: string;
  chatId: bigint;
  sender: Pick<User, 'id' | 'username'> & Partial<User>;
  content: string;
  timestamp: Date;
}

export interface ListenerApi {
  listenForChatMessages(): OperationSocketHandle<ChatStreamEvent>;
  listenForNotifications(): OperationSocketHandle<NotificationRecord>;
  getUser(id: bigint): Promise<User>;
}

export interface ListenerDeps {
  api: ListenerApi;
  /** The installed desktop adapter, if any. */
  adapter(): NativeAdapter | undefined;
  users: Map<bigint, User>;
  notifications: Map<bigint, NotificationRecord>;
  currentPath(): string;
  focused(): boolean;
  notificationStyle(): 'os' | 'themed';
  hasSession(): boolean;
  addToast(toast: InAppToast): void;
  /** The counts the tray shows, also shown on the window's own sidebar. */
  countsChanged?(unreadMessages: number, unreadNotifications: number): void;
  /** Every notification as it arrives, for parts of the app it changes (friendships). */
  heard?(notification: NotificationRecord): void;
  now?(): Date;
}

/** Unread platform notifications as the tray counts them: chat notifications are left out. */
export function unreadNotificationCount(notifications: Iterable<NotificationRecord>): number {
  let count = 0;
  for (const notification of notifications) if (!notification.read && !notification.deleted && !isChatNotification(notification)) count += 1;
  return count;
}

export class Listeners {
  /** Unread chat messages since the window last had the focus. */
  unread = 0;
  private sockets: OperationSocketHandle[] = [];
  private me: bigint | undefined;

  constructor(private readonly deps: ListenerDeps) {}

  start(user: User): void {
    this.stop();
    if (!this.deps.hasSession()) return;
    this.me = user.id;
    const chat = this.deps.api.listenForChatMessages();
    // Events arrive unchecked from the server: a malformed one is logged, never left as an
    // unhandled rejection.
    chat.listen((event) => {
      this.chatEvent(event).catch((err: unknown) => console.error('Failed to handle chat message:', err));
    });
    const notifications = this.deps.api.listenForNotifications();
    notifications.listen((notification) => this.notification(notification));
    this.sockets = [chat, notifications];
  }

  stop(): void {
    for (const socket of this.sockets) socket.close();
    this.sockets = [];
    this.me = undefined;
  }

  get running(): boolean {
    return this.sockets.length > 0;
  }

  focusChanged(focused: boolean): void {
    if (focused && this.unread > 0) this.clear();
  }

  /** Back to zero: the window got the focus or the user opened a chat from a toast. */
  clear(): void {
    this.unread = 0;
    this.deps.countsChanged?.(0, this.notificationCount());
    const adapter = this.deps.adapter();
    if (!adapter) return;
    adapter.updateTrayBadge(0, this.notificationCount()).catch((err: unknown) => console.error('Failed to clear tray badge:', err));
  }

  /** Sends the current counts; called whenever the unread notifications change. */
  syncTray(): void {
    this.deps.countsChanged?.(this.unread, this.notificationCount());
    const adapter = this.deps.adapter();
    if (!adapter) return;
    adapter.updateTrayBadge(this.unread, this.notificationCount()).catch((err: unknown) => console.error('Failed to update tray badge:', err));
  }

  private notificationCount(): number {
    return unreadNotificationCount(this.deps.notifications.values());
  }

  private async author(id: bigint): Promise<InAppToast['sender']> {
    const known = this.deps.users.get(id);
    if (known) return known;
    try {
      const user = await this.deps.api.getUser(id);
      this.deps.users.set(id, user);
      return user;
    } catch {
      return { id, username: 'Unknown' };
    }
  }

  async chatEvent(event: ChatStreamEvent): Promise<void> {
    const message = event.message;
    if (event.type !== 'new' || !message) return;
    if (isChatOnScreen(this.deps.currentPath(), message.chat) || message.author === this.me) return;
    const sender = await this.author(message.author);
    // Signed out or switched while the author was being fetched.
    if (!this.running) return;

    this.unread += 1;
    this.syncTray();

    const content = typeof message.content === 'string' ? message.content : '';
    const id = `${message.chat}-${message.id}`;
    if (this.deps.focused()) {
      this.deps.addToast({ id, chatId: message.chat, sender, content, timestamp: this.deps.now?.() ?? new Date() });
      return;
    }
    const adapter = this.deps.adapter();
    if (!adapter) return;
    const text = cut(stripTags(content), 100);
    if (this.deps.notificationStyle() === 'themed') {
      const senderAvatar = avatarAddress(sender.profilePicture);
      await adapter
        .showThemedToast({ id, senderName: sender.username, senderAvatar, content: text, chatId: String(message.chat) })
        .catch((err: unknown) => console.error('Failed to show themed toast:', err));
    } else {
      await adapter.showNotification(`Message from ${sender.username}`, text).catch((err: unknown) => console.error('Failed to show notification:', err));
    }
  }

  notification(notification: NotificationRecord): void {
    if (notification.id !== undefined && notification.id !== null) {
      this.deps.notifications.set(notification.id, notification);
      if (!isChatNotification(notification)) this.syncTray();
    }
    this.deps.heard?.(notification);
    // The chat listener already announces messages; their notifications would say it twice.
    if (isChatNotification(notification)) return;
    const adapter = this.deps.adapter();
    if (this.deps.focused() || !adapter) return;
    adapter.showNotification(notification.title, notification.body).catch((err: unknown) => console.error('Failed to show notification:', err));
  }
}

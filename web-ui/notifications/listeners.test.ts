import { describe, expect, it, vi } from 'vitest';
import type { OperationSocketHandle } from '../foundation/api-client.ts';
import type { NativeAdapter } from '../foundation/native-adapter.ts';
import type { ChatStreamEvent, NotificationRecord, User } from '../foundation/operations.ts';
import { configureImages } from '../shared/image-address.ts';
import { Listeners, type InAppToast } from './listeners.ts';

class FakeSocket<M> implements OperationSocketHandle<M> {
  closed = false;
  private listener: ((message: M) => void) | undefined;
  listen(listener: (message: M) => void) { this.listener = listener; }
  on() {}
  close() { this.closed = true; }
  push(message: M) { this.listener?.(message); }
}

const user = (id: bigint, username: string, profilePicture?: string) => ({ id, username, profilePicture }) as User;
const ME = user(1n, 'me');
const ann = user(7n, 'ann', 'pic-ann');

function fakeAdapter() {
  return {
    updateTrayBadge: vi.fn(async (_m: number, _n: number) => {}),
    showThemedToast: vi.fn(async () => {}),
    showNotification: vi.fn(async () => {}),
  };
}

function setup(over: { focused?: boolean; style?: 'os' | 'themed'; path?: string; adapter?: boolean } = {}) {
  const chat = new FakeSocket<ChatStreamEvent>();
  const pushes = new FakeSocket<NotificationRecord>();
  const adapter = fakeAdapter();
  const toasts: InAppToast[] = [];
  const state = { focused: over.focused ?? false, style: over.style ?? 'os', path: over.path ?? '/hot' };
  const getUser = vi.fn(async (id: bigint): Promise<User> => {
    if (id === ann.id) return ann;
    throw new Error('404');
  });
  const users = new Map<bigint, User>();
  const notifications = new Map<bigint, NotificationRecord>();
  const counts: [number, number][] = [];
  const heard: NotificationRecord[] = [];
  const listeners = new Listeners({
    api: { listenForChatMessages: () => chat, listenForNotifications: () => pushes, getUser },
    adapter: () => (over.adapter === false ? undefined : (adapter as unknown as NativeAdapter)),
    users, notifications,
    currentPath: () => state.path,
    focused: () => state.focused,
    notificationStyle: () => state.style,
    hasSession: () => true,
    addToast: (toast) => toasts.push(toast),
    countsChanged: (messages, unread) => counts.push([messages, unread]),
    heard: (notification) => heard.push(notification),
    now: () => new Date(0),
  });
  listeners.start(ME);
  const message = (chatId: bigint, id: bigint, author: bigint, content = 'hi') =>
    listeners.chatEvent({ type: 'new', chatId, message: { id, chat: chatId, author, content, created: new Date(0) } });
  return { listeners, chat, pushes, adapter, toasts, state, getUser, users, notifications, message, counts, heard };
}

describe('chat-message listener', () => {
  it.each([
    ['the direct chat on screen', '/messages/5', 5n, 7n],
    ['the group channel on screen', '/g/cats/chat/5', 5n, 7n],
    ['my own message from another device', '/hot', 5n, 1n],
  ])('ignores %s', async (_name, path, chatId, author) => {
    const s = setup({ path });
    await s.message(chatId, 9n, author);
    expect(s.listeners.unread).toBe(0);
    expect(s.adapter.updateTrayBadge).not.toHaveBeenCalled();
    expect(s.adapter.showNotification).not.toHaveBeenCalled();
    expect(s.toasts).toEqual([]);
  });

  it('counts a message in another group channel with the same id elsewhere in the path', async () => {
    const s = setup({ path: '/g/cats/chat/55' });
    await s.message(5n, 9n, 7n);
    expect(s.listeners.unread).toBe(1);
  });

  it('shows an in-app toast while focused and raises the tray count per message', async () => {
    const s = setup({ focused: true });
    await s.message(5n, 9n, 7n, '<b>yo</b>');
    await s.message(5n, 10n, 7n);
    expect(s.adapter.updateTrayBadge.mock.calls).toEqual([[1, 0], [2, 0]]);
    expect(s.toasts[0]).toMatchObject({ id: '5-9', chatId: 5n, sender: ann, content: '<b>yo</b>' });
    expect(s.adapter.showNotification).not.toHaveBeenCalled();
  });

  it('reports the tray\'s counts to the window too, also without a desktop host', async () => {
    const s = setup({ focused: true, adapter: false });
    await s.message(5n, 9n, 7n);
    await s.message(5n, 10n, 7n);
    s.listeners.focusChanged(true);
    expect(s.counts).toEqual([[1, 0], [2, 0], [0, 0]]);
  });

  it('routes by style when unfocused: "os" gives a system notification, "themed" the overlay', async () => {
    const os = setup({ style: 'os' });
    const long = `<p>${'x'.repeat(150)}</p>`;
    await os.message(5n, 9n, 7n, long);
    expect(os.adapter.showNotification).toHaveBeenCalledWith('Message from ann', 'x'.repeat(100));
    expect(os.adapter.showThemedToast).not.toHaveBeenCalled();

    configureImages({ base: 'http://127.0.0.1:8787/img', account: 'dev', defaultImage: 'default-avatar' });
    const themed = setup({ style: 'themed' });
    await themed.message(5n, 9n, 7n, '<i>hello</i>');
    expect(themed.adapter.showThemedToast).toHaveBeenCalledWith({
      id: '5-9', senderName: 'ann', senderAvatar: 'http://127.0.0.1:8787/img/dev/pic-ann/avatar', content: 'hello', chatId: '5',
    });
    configureImages({ base: '', account: '', defaultImage: '' });
    expect(themed.adapter.showNotification).not.toHaveBeenCalled();
  });

  it('falls back to "Unknown" when the author cannot be fetched, and caches found authors', async () => {
    const s = setup({ style: 'themed' });
    await s.message(5n, 9n, 99n);
    expect(s.adapter.showThemedToast).toHaveBeenCalledWith(expect.objectContaining({ senderName: 'Unknown', senderAvatar: null }));
    await s.message(5n, 10n, 7n);
    await s.message(5n, 11n, 7n);
    expect(s.getUser.mock.calls.map(([id]) => id)).toEqual([99n, 7n]);
    expect(s.users.get(7n)).toBe(ann);
  });

  it('logs host failures with fixed texts and carries on', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const s = setup({ style: 'themed' });
    s.adapter.updateTrayBadge.mockRejectedValue('no tray');
    s.adapter.showThemedToast.mockRejectedValue('no monitor');
    await s.message(5n, 9n, 7n);
    await vi.waitFor(() => expect(error).toHaveBeenCalledWith('Failed to update tray badge:', 'no tray'));
    expect(error).toHaveBeenCalledWith('Failed to show themed toast:', 'no monitor');
    s.listeners.clear();
    await vi.waitFor(() => expect(error).toHaveBeenCalledWith('Failed to clear tray badge:', 'no tray'));
    error.mockRestore();
  });

  it('without a desktop adapter only counts and toasts', async () => {
    const s = setup({ adapter: false, focused: true });
    await s.message(5n, 9n, 7n);
    expect(s.listeners.unread).toBe(1);
    expect(s.toasts).toHaveLength(1);
  });

  it('logs a malformed chat event and shows a non-text content as empty', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const s = setup({ focused: true });
    const event = (chat: unknown, content: unknown) =>
      ({ type: 'new', chatId: 5n, message: { id: 9n, chat, author: 7n, content, created: new Date(0) } }) as unknown as ChatStreamEvent;
    s.chat.push(event({ toString: 1 }, 'hi'));
    await vi.waitFor(() => expect(error).toHaveBeenCalledWith('Failed to handle chat message:', expect.any(TypeError)));
    s.chat.push(event(5n, { html: '<b>' }));
    await vi.waitFor(() => expect(s.toasts).toHaveLength(1));
    expect(s.toasts[0].content).toBe('');
    error.mockRestore();
  });

  it('stops on sign-out: sockets closed, late messages dropped', async () => {
    const s = setup();
    s.listeners.stop();
    expect(s.chat.closed && s.pushes.closed).toBe(true);
    await s.message(5n, 9n, 7n);
    expect(s.listeners.unread).toBe(0);
  });
});

describe('clearing the counter', () => {
  it('focusing with a counter of 3 sends one update with 0 messages and the unread notifications', async () => {
    const s = setup();
    for (const id of [1n, 2n, 3n]) await s.message(5n, id, 7n);
    s.notifications.set(50n, { id: 50n, title: 't', body: 'b', posted: new Date(0) } as NotificationRecord);
    s.notifications.set(51n, { id: 51n, title: 't', body: 'b', posted: new Date(0), href: '/messages/5' } as NotificationRecord);
    s.adapter.updateTrayBadge.mockClear();
    s.listeners.focusChanged(true);
    s.listeners.focusChanged(true);
    expect(s.adapter.updateTrayBadge.mock.calls).toEqual([[0, 1]]);
    expect(s.listeners.unread).toBe(0);
  });

  it('does nothing on focus with no unread messages, or on blur', () => {
    const s = setup();
    s.listeners.focusChanged(true);
    s.listeners.focusChanged(false);
    expect(s.adapter.updateTrayBadge).not.toHaveBeenCalled();
  });
});

describe('notification listener', () => {
  const record = (id: bigint, href?: string) => ({ id, user: 1n, title: 'New follower', body: 'ann follows you', icon: '/i.png', href, posted: new Date(0) }) as NotificationRecord;

  it('stores each pushed notification, counts it on the tray and notifies when unfocused', () => {
    const s = setup();
    s.pushes.push(record(50n));
    expect(s.notifications.has(50n)).toBe(true);
    expect(s.adapter.updateTrayBadge).toHaveBeenLastCalledWith(0, 1);
    expect(s.adapter.showNotification).toHaveBeenCalledWith('New follower', 'ann follows you');
  });

  it('stays quiet while focused and for chat notifications', () => {
    const s = setup({ focused: true });
    s.pushes.push(record(50n));
    s.state.focused = false;
    s.pushes.push(record(51n, '/messages/5'));
    expect(s.adapter.showNotification).not.toHaveBeenCalled();
    expect(s.adapter.updateTrayBadge.mock.calls).toEqual([[0, 1]]);
  });

  it('hands every notification on as it arrives, also while focused and for chats', () => {
    const s = setup({ focused: true });
    s.pushes.push(record(50n, '/profile#7'));
    s.pushes.push(record(51n, '/messages/5'));
    expect(s.heard.map((n) => n.id)).toEqual([50n, 51n]);
  });
});

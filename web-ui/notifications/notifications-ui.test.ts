import { fireEvent, render, screen, within } from '@testing-library/svelte';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { NotificationRecord, User } from '../foundation/operations.ts';
import { ME, type EntityStore } from '../shared/entity-store.svelte.ts';

const api = vi.hoisted(() => ({
  listNotifications: vi.fn(),
  markNotificationsRead: vi.fn(async () => ({ success: true })),
  deleteNotifications: vi.fn(async () => ({ success: true })),
  listenForNotifications: vi.fn(() => ({ listen() {}, on() {}, close() {}, closed: false })),
  getCurrentUser: vi.fn(),
}));
vi.mock('../foundation/api-client.ts', () => ({ apiClient: api }));
vi.mock('../foundation/transport.ts', () => ({ getSessionId: () => 'session' }));

const { notificationsState, inAppToasts, openChatFromToast, chatLinkFollowed, listeners } = await import('./install.svelte.ts');
const { default: Harness } = await import('./NotificationsHarness.test.svelte');
const { default: NotificationsPopover } = await import('./NotificationsPopover.svelte');
const { default: ToastStack } = await import('./ToastStack.svelte');
const { navigation } = await import('../shell/navigation.svelte.ts');

const now = Date.now();
const record = (id: bigint, extra: Partial<NotificationRecord> = {}): NotificationRecord =>
  ({ id, user: 1n, title: `Title ${id}`, body: `Body ${id}`, icon: '/i.png', posted: new Date(now - Number(id) * 60_000), ...extra });

beforeEach(() => {
  vi.clearAllMocks();
  notificationsState.user = { id: 1n, username: 'me' } as User;
  notificationsState.entities.notifications.clear();
});

describe('notifications page', () => {
  it('lists all but chat notifications; points show "+1,234 points" and "Claim", which deletes', async () => {
    api.listNotifications.mockResolvedValue({
      notifications: [record(1n, { points: 1234 }), record(2n, { href: '/messages/5', title: 'Chat ping' }), record(3n, { read: new Date() })],
      unclaimedCount: 1,
    });
    render(Harness, { navigate: vi.fn() });
    expect(await screen.findByText('Title 1')).toBeInTheDocument();
    expect(screen.queryByText('Chat ping')).toBeNull();
    expect(screen.getByText('+1,234 points')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Claim and clear' })).toBeInTheDocument();
    await fireEvent.click(screen.getByRole('button', { name: 'Claim' }));
    await vi.waitFor(() => expect(screen.queryByText('Title 1')).toBeNull());
    expect(api.deleteNotifications).toHaveBeenCalledWith({ notificationIds: [1n] });
    expect(screen.queryByRole('button', { name: 'Mark all read' })).toBeNull();
  });

  it('asks before clearing, adds a claim\'s points at once and reads the total back after claiming all', async () => {
    api.listNotifications.mockResolvedValue({ notifications: [record(1n, { points: 1234 }), record(2n, { points: 10 }), record(3n)], unclaimedCount: 2 });
    api.getCurrentUser.mockResolvedValue({ user: { id: 1n, username: 'me', points: 5000n } });
    let store: EntityStore | undefined;
    render(Harness, { navigate: vi.fn(), me: { id: 1n, username: 'me', points: 100n } as User, onStore: (s: EntityStore) => (store = s) });
    await screen.findByText('Title 1');
    await fireEvent.click(screen.getAllByRole('button', { name: 'Claim' })[0]);
    await vi.waitFor(() => expect(store?.users.get(ME)?.points).toBe(1334n));

    await fireEvent.click(screen.getByRole('button', { name: 'Claim and clear' }));
    const confirm = screen.getByRole('alertdialog');
    expect(within(confirm).getByText(/clear all 2\?/)).toBeInTheDocument();
    await fireEvent.click(within(confirm).getByRole('button', { name: 'Cancel' }));
    expect(api.deleteNotifications).toHaveBeenCalledTimes(1);
    expect(screen.getByText('Title 2')).toBeInTheDocument();

    await fireEvent.click(screen.getByRole('button', { name: 'Claim and clear' }));
    await fireEvent.click(within(screen.getByRole('alertdialog')).getByRole('button', { name: 'Claim and clear' }));
    await vi.waitFor(() => expect(store?.users.get(ME)?.points).toBe(5000n));
    expect(api.deleteNotifications).toHaveBeenLastCalledWith({});
    expect(screen.queryByText('Title 2')).toBeNull();
  });

  it('opens a notification link inside the app', async () => {
    api.listNotifications.mockResolvedValue({ notifications: [record(1n, { href: '/g/cats' })] });
    const navigate = vi.fn();
    render(Harness, { navigate });
    await fireEvent.click(await screen.findByText('Title 1'));
    expect(navigate).toHaveBeenCalledWith('/g/cats');
  });

  it('asks a signed-out user to sign in', () => {
    notificationsState.user = null;
    render(Harness, { navigate: vi.fn() });
    expect(screen.getByText('You need to be logged in to see your notifications.')).toBeInTheDocument();
    expect(api.listNotifications).not.toHaveBeenCalled();
  });
});

describe('notifications popover', () => {
  it('shows the 10 newest, marks all read and closes on an outside click', async () => {
    api.listNotifications.mockResolvedValue({ notifications: Array.from({ length: 12 }, (_, i) => record(BigInt(i + 1))) });
    const onClose = vi.fn();
    const { container } = render(NotificationsPopover, { onClose });
    await vi.waitFor(() => expect(container.querySelectorAll('.notification')).toHaveLength(10));
    expect(container.querySelectorAll('.unread')).toHaveLength(10);
    expect(screen.queryByText('Title 11')).toBeNull();
    await fireEvent.click(screen.getByRole('button', { name: 'Mark all read' }));
    await vi.waitFor(() => expect(container.querySelectorAll('.unread')).toHaveLength(0));
    await new Promise((resolve) => setTimeout(resolve));
    await fireEvent.click(document.body);
    expect(onClose).toHaveBeenCalled();
  });

  it('shows the empty state', async () => {
    api.listNotifications.mockResolvedValue({ notifications: [] });
    render(NotificationsPopover, { onClose: vi.fn() });
    expect(await screen.findByText('No notifications yet')).toBeInTheDocument();
  });
});

describe('in-app toast stack', () => {
  it('opens the chat on click, drops that chat\'s toasts and clears the counter; × only dismisses', async () => {
    const ann = { id: 7n, username: 'ann' } as User;
    for (const [chatId, id] of [[5n, 1n], [6n, 2n], [5n, 3n]]) inAppToasts.add({ id: `${chatId}-${id}`, chatId, sender: ann, content: `<b>m${id}</b>`, timestamp: new Date() });
    listeners.unread = 3;
    const { container } = render(ToastStack, {
      get toasts() { return inAppToasts.items; },
      onOpen: openChatFromToast,
      onDismiss: (id: string) => inAppToasts.dismiss(id),
    });
    expect(container.querySelector('.toast-container')).toHaveAttribute('aria-live', 'polite');
    await fireEvent.click(within(container.querySelectorAll<HTMLElement>('.toast')[1]).getByLabelText('Dismiss'));
    expect(inAppToasts.items.map((t) => t.id)).toEqual(['5-1', '5-3']);
    await fireEvent.keyDown(container.querySelector('.toast')!, { key: 'Enter' });
    expect(navigation.path).toBe('/messages/5');
    expect(inAppToasts.items).toEqual([]);
    expect(listeners.unread).toBe(0);
  });
});

describe('a link that opens a chat (an overlay toast click)', () => {
  it.each([
    ['qelt://open/messages/5', ['6-2'], 0],
    ['qelt://open/messages/9', ['5-1', '6-2'], 0],
    ['qelt://open/messages', ['5-1', '6-2'], 3],
    ['qelt://open/hot', ['5-1', '6-2'], 3],
    ['not a link', ['5-1', '6-2'], 3],
  ])('%s leaves toasts %j and the counter at %i', (url, left, unread) => {
    inAppToasts.clear();
    const ann = { id: 7n, username: 'ann' } as User;
    for (const [chatId, id] of [[5n, 1n], [6n, 2n]]) inAppToasts.add({ id: `${chatId}-${id}`, chatId, sender: ann, content: 'hi', timestamp: new Date() });
    listeners.unread = 3;
    chatLinkFollowed(url);
    expect(inAppToasts.items.map((t) => t.id)).toEqual(left);
    expect(listeners.unread).toBe(unread);
  });
});

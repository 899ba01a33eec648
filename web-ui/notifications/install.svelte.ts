// Wires the notifications code into the shell: the live listeners, the in-app toast stack,
// the popover behind the sidebar's bell and the /notifications page.
import { mount } from 'svelte';
import { apiClient } from '../foundation/api-client.ts';
import { getNativeAdapter, hasNativeAdapter } from '../foundation/native-adapter.ts';
import type { User } from '../foundation/operations.ts';
import { getSessionId } from '../foundation/transport.ts';
import { EntityStore } from '../shared/entity-store.svelte.ts';
import { friendshipNotice } from '../shared/relationships.svelte.ts';
import { registerDialog } from '../shell/dialogs.ts';
import { useListeners } from '../shell/listeners.ts';
import { navigation } from '../shell/navigation.svelte.ts';
import { unreadCounts } from '../shell/unread.svelte.ts';
import { deepLinkPath, routeFor } from '../shell/routing.ts';
import { notificationStyleStore } from '../shell/theme.svelte.ts';
import { registerView } from '../shell/views.ts';
import { NotificationFeed } from './feed.svelte.ts';
import { Listeners, type InAppToast } from './listeners.ts';
import NotificationsLayer from './NotificationsLayer.svelte';
import { ToastList } from './toast-list.svelte.ts';

class NotificationsState {
  user = $state<User | null>(null);
  popoverOpen = $state(false);
  /** The root's entity store once a view inside the tree has bound it. */
  entities = $state(new EntityStore());
}

export const notificationsState = new NotificationsState();

/** Shares the root's entity store, so the listeners and lists use the same records. */
export function bindEntityStore(store: EntityStore): void {
  if (notificationsState.entities === store) return;
  for (const [id, record] of notificationsState.entities.notifications) if (!store.notifications.has(id)) store.notifications.set(id, record);
  notificationsState.entities = store;
}

export const inAppToasts = new ToastList<InAppToast>();

export const listeners = new Listeners({
  api: apiClient,
  adapter: () => (hasNativeAdapter() ? getNativeAdapter() : undefined),
  get users() {
    return notificationsState.entities.users;
  },
  get notifications() {
    return notificationsState.entities.notifications;
  },
  currentPath: () => navigation.path,
  focused: () => typeof document !== 'undefined' && document.hasFocus(),
  notificationStyle: () => notificationStyleStore.style,
  hasSession: () => getSessionId() !== '',
  addToast: (toast) => inAppToasts.add(toast),
  countsChanged: (messages, notifications) => unreadCounts.set(messages, notifications),
  heard: friendshipNotice,
});

export const feed = new NotificationFeed(apiClient, () => notificationsState.entities.notifications, () => listeners.syncTray());

/** The user is looking at the chat now: its toasts go and the unread counter starts over. */
function chatSeen(chatId: bigint): void {
  inAppToasts.removeWhere((toast) => toast.chatId === chatId);
  listeners.clear();
}

/** Opens a chat from an in-app toast. */
export function openChatFromToast(chatId: bigint): void {
  navigation.navigate(`/messages/${chatId}`);
  chatSeen(chatId);
}

/**
 * A link that brought the window forward on a chat (a click on an overlay toast arrives this way)
 * counts as opening it from a toast. The shell does the navigation.
 */
export function chatLinkFollowed(url: string): void {
  const path = deepLinkPath(url);
  const route = path === null ? undefined : routeFor(path);
  if (route?.view === 'messages' && route.chatId !== undefined) chatSeen(route.chatId);
}

let dropChatLinks: (() => void) | undefined;

function followChatLinks(): void {
  if (!hasNativeAdapter()) return;
  let stopped = false;
  dropChatLinks = () => (stopped = true);
  getNativeAdapter()
    .onDeepLink(chatLinkFollowed)
    .then((off) => (stopped ? off() : (dropChatLinks = off)))
    .catch((err: unknown) => console.error('Failed to listen for chat links:', err));
}

let installed = false;

export function installNotifications(target: HTMLElement = document.body): void {
  if (installed) return;
  installed = true;
  useListeners({
    start(user) {
      notificationsState.user = user;
      listeners.start(user);
      if (listeners.running) followChatLinks();
      // The tray counts unread platform notifications too, so learn them at sign-in.
      if (listeners.running) void feed.load();
    },
    stop() {
      const signedOut = notificationsState.user !== null;
      notificationsState.user = null;
      notificationsState.popoverOpen = false;
      listeners.stop();
      dropChatLinks?.();
      dropChatLinks = undefined;
      inAppToasts.clear();
      // They belong to the account that just left, and so do the unread counts on the tray.
      notificationsState.entities.notifications.clear();
      if (signedOut) listeners.clear();
    },
    focusChanged: (focused) => listeners.focusChanged(focused),
  });
  registerView('notifications', { load: () => import('./NotificationsView.svelte') });
  registerDialog('notifications', () => (notificationsState.popoverOpen = !notificationsState.popoverOpen));
  mount(NotificationsLayer, { target });
}

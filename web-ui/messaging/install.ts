// Direct chats and group channels: the conversations page and the sidebar's chat list.
import { registerChannelColumn } from '../shell/channel-columns.ts';
import { registerView } from '../shell/views.ts';
import ChatColumn from './ChatColumn.svelte';

export function installMessaging(): void {
  // The chat view's code loads the first time a conversation is opened.
  registerView('messages', { load: () => import('./MessagesPage.svelte') });
  registerChannelColumn((path) => path === '/messages' || path.startsWith('/messages/') || path.startsWith('/messages?'), ChatColumn);
}

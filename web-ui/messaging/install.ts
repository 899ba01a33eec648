// Direct chats and group channels: the conversations page.
import PlaceholderView from '../shared/PlaceholderView.svelte';
import { registerView } from '../shell/views.ts';

export function installMessaging(): void {
  registerView('messages', PlaceholderView);
}

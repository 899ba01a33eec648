// The overlay window's side of the host bridge: its only grants are listening to events, the
// host commands every window may send, and opening a toast's chat in the main window.
import type { ToastData } from './overlay-toasts.svelte.ts';

interface OverlayBridge {
  invoke<T = unknown>(command: string, args?: Record<string, unknown>): Promise<T>;
  event: { listen<P>(name: string, handler: (event: { payload: P }) => void): Promise<() => void> };
}

function bridge(): OverlayBridge | undefined {
  return (window as unknown as { __QELT__?: OverlayBridge }).__QELT__;
}

export function listenForToasts(handler: (toast: ToastData) => void): Promise<() => void> {
  const host = bridge();
  if (!host) return Promise.resolve(() => {});
  return host.event.listen<ToastData>('new-toast', (event) => handler(event.payload));
}

export function hideOverlay(): void {
  bridge()?.invoke('hide_toast_overlay').catch((err) => console.error('Failed to hide toast overlay:', err));
}

/** Brings the main window forward on the chat; the host takes nothing but the chat id. */
export function openChat(chatId: string): void {
  bridge()?.invoke('open_chat_from_toast', { chatId }).catch((err) => console.error('Failed to open chat from toast:', err));
}

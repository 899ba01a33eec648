// The overlay window's side of the host bridge: its only grants are listening to events, the
// host commands every window may send, collecting the toasts sent before it listened, and opening
// a toast's chat in the main window.
import type { ToastData } from './overlay-toasts.svelte.ts';

interface OverlayBridge {
  invoke<T = unknown>(command: string, args?: Record<string, unknown>): Promise<T>;
  event: { listen(name: string, handler: (event: { payload: unknown }) => void): Promise<() => void> };
}

function bridge(): OverlayBridge | undefined {
  return (window as unknown as { __QELT__?: OverlayBridge }).__QELT__;
}

const TEXT_FIELDS = ['id', 'sender_name', 'content', 'chat_id'] as const;

/** A payload the cards can render: the text fields are strings, the avatar a string or null. */
export function isToastData(payload: unknown): payload is ToastData {
  if (typeof payload !== 'object' || payload === null) return false;
  const toast = payload as Record<string, unknown>;
  const avatar = toast.sender_avatar;
  return TEXT_FIELDS.every((field) => typeof toast[field] === 'string') && (avatar === null || typeof avatar === 'string');
}

export async function listenForToasts(handler: (toast: ToastData) => void): Promise<() => void> {
  const host = bridge();
  if (!host) return () => {};
  // The content came off the network; a malformed card is dropped rather than half drawn.
  const deliver = (payload: unknown) => {
    if (isToastData(payload)) handler(payload);
    else console.warn('Ignored a malformed toast');
  };
  const off = await host.event.listen('new-toast', (event) => deliver(event.payload));
  // The toast that opened this window was sent while the page loaded: the host kept it for us.
  try {
    const unheard = await host.invoke('take_unheard_toasts');
    if (Array.isArray(unheard)) unheard.forEach(deliver);
  } catch (err) {
    console.error('Failed to collect unheard toasts:', err);
  }
  return off;
}

export function hideOverlay(): void {
  bridge()?.invoke('hide_toast_overlay').catch((err: unknown) => console.error('Failed to hide toast overlay:', err));
}

/** Brings the main window forward on the chat; the host takes nothing but the chat id. */
export function openChat(chatId: string): void {
  bridge()?.invoke('open_chat_from_toast', { chatId }).catch((err: unknown) => console.error('Failed to open chat from toast:', err));
}

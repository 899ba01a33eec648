// Tells the user about a call someone starts in one of their chats: an in-app toast while the
// window has the focus, else the overlay toast or a system notification, as they chose.
import type { CallEventMessage } from './chat-call-logic.ts';

export type IncomingAction = 'none' | 'inApp' | 'themed' | 'os';

export interface IncomingContext {
  me: string | undefined;
  focused: boolean;
  /** The chat on screen already shows the call in its banner. */
  onScreen: (chatId: string) => boolean;
  style: 'themed' | 'os';
  hasAdapter: boolean;
}

const id = (value: unknown) => (typeof value === 'bigint' || typeof value === 'string' || typeof value === 'number' ? String(value) : undefined);

/** How to announce a call event; only someone else's new chat call is announced. */
export function incomingAction(message: CallEventMessage, context: IncomingContext): IncomingAction {
  const data = message.data;
  if (message.event !== 'call_started' || id(data?.callType) !== 'chat') return 'none';
  const chatId = id(data?.referenceId);
  const caller = id(data?.userId);
  if (!chatId || !caller || caller === context.me || context.onScreen(chatId)) return 'none';
  if (context.focused) return 'inApp';
  if (!context.hasAdapter) return 'none';
  return context.style;
}

import { expect, it } from 'vitest';
import { incomingAction, type IncomingContext } from './incoming.ts';

const started = (data: Record<string, unknown>) => ({ event: 'call_started', data: { callId: 9n, userId: 2n, referenceId: 5n, callType: 'chat', ...data } });
const context = (over: Partial<IncomingContext> = {}): IncomingContext => ({ me: '1', focused: false, onScreen: () => false, style: 'themed', hasAdapter: true, ...over });

it.each([
  ['an in-app toast while the window has the focus', started({}), context({ focused: true }), 'inApp'],
  ['the overlay toast while it is hidden', started({}), context(), 'themed'],
  ['a system notification for the "os" style', started({}), context({ style: 'os' }), 'os'],
  ['nothing for the user\'s own call', started({ userId: 1n }), context({ focused: true }), 'none'],
  ['nothing for the chat on screen (its banner shows it)', started({}), context({ onScreen: (id) => id === '5' }), 'none'],
  ['nothing for a group call', started({ callType: 'group' }), context({ focused: true }), 'none'],
  ['nothing for joins and ends', { event: 'participant_joined', data: started({}).data }, context({ focused: true }), 'none'],
  ['nothing in a hidden browser tab (no desktop host)', started({}), context({ hasAdapter: false }), 'none'],
])('announces with %s', (_, message, ctx, want) => expect(incomingAction(message, ctx)).toBe(want));

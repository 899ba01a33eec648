// The chat view's call rules: the call/chat split, the known call, the call-in-progress banner.

/**
 * Whether this web engine can hold a call at all. WebKitGTK builds without WebRTC (Debian's, for
 * one) have media capture but no peer connection: signalling would succeed and no media could flow.
 */
export function callsSupported(scope: { RTCPeerConnection?: unknown } = globalThis): boolean {
  return typeof scope.RTCPeerConnection === 'function';
}

export class CallsUnsupportedError extends Error {
  constructor() {
    super('This web engine has no WebRTC peer connection (RTCPeerConnection is missing)');
  }
}

export const SPLIT_START = 0.5;
export const SPLIT_MIN = 0.15;
export const SPLIT_MAX = 0.92;
export const CHAT_HIDDEN_FROM = 0.85;

export const clampSplit = (fraction: number) => Math.min(SPLIT_MAX, Math.max(SPLIT_MIN, Number.isFinite(fraction) ? fraction : SPLIT_START));

export interface Split {
  fraction: number;
  saved: number;
}

export const chatHidden = (split: Split) => split.fraction >= CHAT_HIDDEN_FROM;

/** "Hide chat" keeps the current split for "Show chat" to bring back. */
export function toggleChat(split: Split): Split {
  if (chatHidden(split)) return { fraction: clampSplit(split.saved), saved: split.saved };
  return { fraction: SPLIT_MAX, saved: split.fraction };
}

/** A call event as the social stream's `calls` topic carries it. */
export interface CallEventMessage {
  event: string;
  data?: {
    callId?: unknown;
    userId?: unknown;
    referenceId?: unknown;
    callType?: unknown;
    remainingParticipants?: unknown;
  };
}

const text = (value: unknown): string | undefined =>
  typeof value === 'string' || typeof value === 'bigint' || typeof value === 'number' ? String(value) : undefined;

/** Whether an event concerns this chat (ids compared as decimal text). */
export function concerns(message: CallEventMessage, callType: string, referenceId: bigint): boolean {
  return text(message.data?.callType) === callType && text(message.data?.referenceId) === referenceId.toString();
}

/** The chat view's known call after an event. */
export function knownCallAfter(known: string | undefined, message: CallEventMessage): string | undefined {
  const callId = text(message.data?.callId);
  if (message.event === 'call_started' && callId) return callId;
  if (message.event === 'call_ended' && callId === known) return undefined;
  return known;
}

export interface BannerState {
  callId: string | undefined;
  participants: string[];
}

/** The banner's call and participants after an event. */
export function bannerAfter(state: BannerState, message: CallEventMessage): BannerState {
  const callId = text(message.data?.callId);
  const userId = text(message.data?.userId);
  switch (message.event) {
    case 'call_started':
      return callId ? { callId, participants: userId ? [userId] : [] } : state;
    case 'participant_joined': {
      const participants = userId && !state.participants.includes(userId) ? [...state.participants, userId] : state.participants;
      return { callId: state.callId ?? callId, participants };
    }
    case 'participant_left': {
      const remaining = message.data?.remainingParticipants;
      const participants = Array.isArray(remaining) ? remaining.map(String) : state.participants.filter((id) => id !== userId);
      return { ...state, participants };
    }
    case 'call_ended':
      return { callId: undefined, participants: [] };
    default:
      return state;
  }
}

/** Shown when a call runs, someone is in it, and the user is not. */
export const bannerVisible = (state: BannerState, me: string | undefined) =>
  state.callId !== undefined && state.participants.length > 0 && (me === undefined || !state.participants.includes(me));

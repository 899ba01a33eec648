// The open chat's message list as pure steps: each takes the list and answers the next one.
// The list is in time order, oldest first, and never holds two messages with the same id.
import type { ChatMessage, ChatStreamEvent } from '../foundation/operations.ts';
import type { LocalMessage } from './chat-records.ts';

/** What the view does after an event besides replacing the list. */
export type EventEffect = 'none' | 'appended' | 'threadReply';

export interface InFlight {
  tempId: string;
  content: string;
}

function withoutId(list: readonly LocalMessage[], id: bigint, keep?: string): LocalMessage[] {
  return list.filter((m) => m.id !== id || (keep !== undefined && m._tempId === keep));
}

/** An older page goes in front; anything already loaded wins (a page may overlap a live arrival). */
export function prependPage(list: readonly LocalMessage[], page: readonly ChatMessage[]): LocalMessage[] {
  const have = new Set(list.filter((m) => !m._tempId || !m._pending).map((m) => m.id));
  return [...page.filter((m) => !have.has(m.id)), ...list];
}

/**
 * A message arriving on the stream. My own message may arrive before its send call answers:
 * it then takes the place of the pending copy being sent (matched by the send in flight and the
 * same text), so the list never shows it twice.
 */
export function acceptIncoming(
  list: readonly LocalMessage[],
  message: ChatMessage,
  me: bigint | undefined,
  inFlight: InFlight | undefined,
): { list: LocalMessage[]; effect: EventEffect } {
  if (message.threadOnly) {
    if (message.replyTo === undefined) return { list: [...list], effect: 'none' };
    return {
      list: list.map((m) =>
        m.id === message.replyTo && !m._pending ? { ...m, threadReplyCount: (m.threadReplyCount ?? 0) + 1, lastThreadReplyAt: new Date() } : m,
      ),
      effect: 'threadReply',
    };
  }
  // Local messages carry small counter ids until confirmed; only stored ones can be duplicates.
  if (list.some((m) => m.id === message.id && !m._pending && !m._failed)) return { list: [...list], effect: 'none' };
  if (message.author === me && inFlight && (message.content ?? '') === inFlight.content) {
    const at = list.findIndex((m) => m._tempId === inFlight.tempId && m._pending);
    if (at >= 0) {
      const next = [...list];
      next[at] = { ...message, _tempId: inFlight.tempId, _pending: false, _failed: false };
      return { list: next, effect: 'none' };
    }
  }
  return { list: [...list, message], effect: 'appended' };
}

/**
 * The newest page fetched again after the stream came up: messages sent while it was not yet
 * listening go in at their place by id. Known ones stay as they are (a live edit may be newer
 * than the page); my message still being sent takes the place of its pending copy. Answers the
 * list and the messages added after every stored one.
 */
export function mergeNewest(
  list: readonly LocalMessage[],
  page: readonly ChatMessage[],
  me: bigint | undefined,
  inFlight: InFlight | undefined,
): { list: LocalMessage[]; appended: ChatMessage[] } {
  const isStored = (m: LocalMessage) => !m._pending && !m._failed;
  const have = new Set(list.filter(isStored).map((m) => m.id));
  let next = [...list];
  const appended: ChatMessage[] = [];
  for (const message of [...page].sort((a, b) => (a.id < b.id ? -1 : a.id > b.id ? 1 : 0))) {
    if (message.threadOnly || have.has(message.id)) continue;
    have.add(message.id);
    const later = next.findIndex((m) => isStored(m) && m.id > message.id);
    if (later >= 0) {
      next.splice(later, 0, message);
      continue;
    }
    const { list: accepted, effect } = acceptIncoming(next, message, me, inFlight);
    next = accepted;
    if (effect === 'appended') appended.push(message);
  }
  return { list: next, appended };
}

/** The span of ids pages fetched again cover: `from` undefined when they reach the chat's first message. */
export interface Covered {
  from: bigint | undefined;
  to: bigint;
}

const bigintSafe = (_: string, value: unknown) => (typeof value === 'bigint' ? `${value}n` : value);

/** Whether the platform's copy of a message says something the shown one does not. */
function changed(shown: LocalMessage, fetched: ChatMessage): boolean {
  return (
    shown.content !== fetched.content ||
    shown.updated?.getTime() !== fetched.updated?.getTime() ||
    (shown.threadReplyCount ?? 0) !== (fetched.threadReplyCount ?? 0) ||
    JSON.stringify(shown.metadata ?? null, bigintSafe) !== JSON.stringify(fetched.metadata ?? null, bigintSafe)
  );
}

/**
 * Pages fetched again after the stream was down, laid over the list. Inside the span they cover,
 * they are the truth: a stored message missing from them was deleted meanwhile, and one that
 * changed (edited, its thread or poll moved on) takes the platform's copy — except the messages in
 * `liveChanged`, which the stream edited or deleted since it came back (the pages may be older).
 * What is new goes in as `mergeNewest` puts it. Answers the list and the messages added after
 * every stored one.
 */
export function mergeCaughtUp(
  list: readonly LocalMessage[],
  fetched: readonly ChatMessage[],
  covered: Covered,
  me: bigint | undefined,
  inFlight: InFlight | undefined,
  liveChanged: ReadonlySet<bigint> = new Set(),
): { list: LocalMessage[]; appended: ChatMessage[] } {
  const fresh = fetched.filter((m) => !m.threadOnly && !liveChanged.has(m.id));
  const byId = new Map(fresh.map((m) => [m.id, m]));
  const inside = (id: bigint) => id <= covered.to && (covered.from === undefined || id >= covered.from);
  const kept: LocalMessage[] = [];
  for (const m of list) {
    if (m._pending || m._failed || !inside(m.id) || liveChanged.has(m.id)) {
      kept.push(m);
      continue;
    }
    const copy = byId.get(m.id);
    if (!copy) continue;
    kept.push(changed(m, copy) ? { ...copy, _tempId: m._tempId } : m);
  }
  return mergeNewest(kept, fresh, me, inFlight);
}

/** The send call answered: the local copy becomes the stored message; a stream copy that came first goes. */
export function confirmSent(list: readonly LocalMessage[], tempId: string, message: ChatMessage): LocalMessage[] {
  const at = list.findIndex((m) => m._tempId === tempId);
  if (at < 0) return [...list];
  const next = [...list];
  // The row keeps its key, so it is updated in place rather than redrawn.
  next[at] = { ...message, _tempId: tempId, _pending: false, _failed: false };
  return withoutId(next, message.id, tempId);
}

export function markFailed(list: readonly LocalMessage[], tempId: string): LocalMessage[] {
  return list.map((m) => (m._tempId === tempId ? { ...m, _pending: false, _failed: true } : m));
}

/** Edits and deletes may name messages this list never loaded; those are ignored. */
export function applyChange(list: readonly LocalMessage[], event: ChatStreamEvent): LocalMessage[] | undefined {
  if (event.type === 'edit' && event.message) {
    const edited = event.message;
    if (!list.some((m) => m.id === edited.id)) return undefined;
    return list.map((m) => (m.id === edited.id ? { ...edited, _tempId: m._tempId } : m));
  }
  if (event.type === 'delete' && event.messageId !== undefined) {
    const id = event.messageId;
    if (!list.some((m) => m.id === id)) return undefined;
    return list.filter((m) => m.id !== id);
  }
  return undefined;
}

/** A local message for text just written; `n` is the view's counter. */
export function localMessage(
  n: number,
  chat: bigint,
  author: bigint | undefined,
  content: string,
  replyTo: bigint | undefined,
  attachments: readonly bigint[] = [],
  createdAt = Date.now(),
): LocalMessage {
  return {
    id: BigInt(n),
    chat,
    author: author ?? 0n,
    content,
    attachments: attachments.length ? [...attachments] : undefined,
    replyTo,
    created: new Date(createdAt),
    messageType: 'text',
    _pending: true,
    _tempId: `pending_${n}`,
  };
}

/** My edit went through: the new text, marked as edited now. */
export function editedLocally(list: readonly LocalMessage[], id: bigint, content: string): LocalMessage[] {
  return list.map((m) => (m.id === id && !m._pending && !m._failed ? { ...m, content, updated: new Date() } : m));
}

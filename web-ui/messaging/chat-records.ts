// What a conversation and its messages mean on screen: names, badges, own and pending messages,
// quotes, search and the small texts around them. No components, no network.
import type { Chat, ChatMember, ChatMessage, User } from '../foundation/operations.ts';

/** A message as the list holds it: the server's record plus the local send state. */
export interface LocalMessage extends ChatMessage {
  _pending?: boolean;
  _failed?: boolean;
  /** "pending_<n>": the key a locally written message keeps while the list tracks it. */
  _tempId?: string;
}

export interface Phrase {
  key: string;
  params?: Record<string, string | number>;
}

/** Group channels show their name; everything else the other participants, or "Chat". */
export function chatDisplayName(chat: Pick<Chat, 'type' | 'name'>, users: readonly Pick<User, 'id' | 'username'>[], me: bigint | undefined): string {
  if (chat.type === 'group' && chat.name) return chat.name;
  const others = users.filter((u) => u.id !== me).map((u) => u.username);
  return others.length > 0 ? others.join(', ') : 'Chat';
}

/** The other participant of a direct chat, for its avatar. */
export function otherParticipant<U extends Pick<User, 'id'>>(users: readonly U[], me: bigint | undefined): U | undefined {
  return users.find((u) => u.id !== me);
}

/** The unread badge's text, or null when there is none. */
export function unreadBadge(count: number): string | null {
  if (!(count > 0)) return null;
  return count > 99 ? '99+' : String(Math.floor(count));
}

/** The key a row is tracked by: the temporary id of a local message, else its id. */
export function messageKey(message: LocalMessage): string {
  return message._tempId ?? String(message.id);
}

/** Anyone may pin in a direct chat; in a channel only its creator. */
export function mayPin(chat: Pick<Chat, 'type' | 'creator'>, me: bigint | undefined): boolean {
  return chat.type === 'dm' || (me !== undefined && chat.creator === me);
}

/**
 * Message content as plain text: tags dropped (a tag is "<" then a letter, "/" or "!"),
 * the common entities decoded. A lone "<" in text ("3 < 4") stays.
 */
export function plainText(content: string | undefined): string {
  if (!content) return '';
  return content
    .replace(/<(br|\/p)\s*\/?>/gi, ' ')
    .replace(/<[a-z/!][^>]*>/gi, '')
    .replace(/&nbsp;/g, ' ')
    .replace(/&lt;/g, '<')
    .replace(/&gt;/g, '>')
    .replace(/&quot;/g, '"')
    .replace(/&#39;/g, "'")
    .replace(/&amp;/g, '&');
}

/** Whether the content carries markup (the composer's HTML) rather than plain text. */
export function isMarkup(content: string | undefined): boolean {
  return !!content && /<\/?[a-z][a-z0-9]*(\s[^>]*)?\/?>/i.test(content);
}

/** The quote above a reply: the first 50 characters of the quoted text, "..." when longer. */
export function quotePreview(content: string | undefined): string {
  const chars = Array.from(plainText(content));
  return chars.length > 50 ? chars.slice(0, 50).join('') + '...' : chars.join('');
}

/** Ids of loaded messages whose text contains the query (trimmed, case-insensitive), in list order. */
export function searchMatches(messages: readonly LocalMessage[], query: string): bigint[] {
  const q = query.trim().toLowerCase();
  if (q === '') return [];
  return messages.filter((m) => plainText(m.content).toLowerCase().includes(q)).map((m) => m.id);
}

/** Under 50 px from the bottom counts as at the bottom. */
export function isAtBottom(scrollHeight: number, scrollTop: number, clientHeight: number): boolean {
  return scrollHeight - scrollTop - clientHeight < 50;
}

/** The typing line for the names of the people typing, or null for nobody. */
export function typingPhrase(names: readonly string[]): Phrase | null {
  if (names.length === 0) return null;
  if (names.length === 1) return { key: 'chatTypingOne', params: { name: names[0] } };
  if (names.length === 2) return { key: 'chatTypingTwo', params: { name1: names[0], name2: names[1] } };
  return { key: 'chatTypingMany', params: { count: names.length } };
}

/** A call's length as the ended-call line shows it: "1h 2m 5s", "2m 0s", "59s". */
export function callDuration(seconds: number): string {
  const s = Math.max(0, Math.floor(seconds));
  const parts: string[] = [];
  if (s >= 3600) parts.push(`${Math.floor(s / 3600)}h`);
  if (s >= 60) parts.push(`${Math.floor((s % 3600) / 60)}m`);
  parts.push(`${s % 60}s`);
  return parts.join(' ');
}

/** The "Seen" mark goes after my message that the other member of a direct chat read last. */
export function seenMessageId(chat: Pick<Chat, 'type'>, members: readonly ChatMember[], me: bigint | undefined): bigint | undefined {
  if (chat.type !== 'dm') return undefined;
  return members.find((m) => m.user !== me && m.left === undefined)?.lastReadMessageId;
}

/** My newest message that can still be edited, for the edit-last key. */
export function lastOwnMessage(messages: readonly LocalMessage[], me: bigint | undefined): LocalMessage | undefined {
  for (let i = messages.length - 1; i >= 0; i--) {
    const m = messages[i];
    if (m.author === me && !m.deleted && !m._pending && !m._failed && (m.messageType ?? 'text') === 'text') return m;
  }
  return undefined;
}

export const REPORT_REASONS = ['spam', 'harassment', 'hate_speech', 'violence', 'illegal', 'impersonation', 'other'] as const;
export type ReportReason = (typeof REPORT_REASONS)[number];

/** The local mute switch's storage key. */
export function muteKey(chatId: bigint): string {
  return `chat_muted_${chatId}`;
}

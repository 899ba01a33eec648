import type { Row } from '../db/database.ts';
import { badRequest, forbidden, notFound } from '../failure.ts';
import type { ChatEvent } from '../hub.ts';
import type { Platform } from '../platform.ts';
import { chatMemberRecord, chatRecord, compact, messageRecord, previewOf, userRecord, type WireRecord } from '../records.ts';
import type { Registry } from '../registry.ts';
import { requireUser, toId } from './common.ts';
import { isGroupMember } from './groups.ts';

const MESSAGE_COLUMNS = `m.*,
  (SELECT count(*) FROM chat_messages t WHERE t.reply_to = m.id AND t.thread_only = 1 AND t.deleted IS NULL) AS thread_reply_count,
  (SELECT max(t.created) FROM chat_messages t WHERE t.reply_to = m.id AND t.thread_only = 1 AND t.deleted IS NULL) AS last_thread_reply_at`;

const DEMO_REPLIES = [
  'Hey! 👋',
  'Sounds good to me.',
  'Ha, nice one 😄',
  "Give me a sec, I'm in the middle of a match.",
  'Up for a round of Quadrex later?',
  'Totally agree.',
  'Tell me more!',
  'brb, grabbing a coffee ☕',
];

function chatRow(platform: Platform, chat: bigint): Row {
  const row = platform.db.get('SELECT * FROM chats WHERE id = ? AND deleted IS NULL', chat);
  if (!row) throw notFound('Chat not found');
  return row;
}

function isChatMember(platform: Platform, chat: bigint, user: bigint): boolean {
  return platform.db.get('SELECT 1 AS x FROM chat_members WHERE chat = ? AND user = ? AND left IS NULL', chat, user) !== undefined;
}

/** The chat's row when `user` may read and write it: a member, or for a channel a member of its group. */
export function accessibleChat(platform: Platform, chat: bigint, user: bigint): Row {
  const row = chatRow(platform, chat);
  if (isChatMember(platform, chat, user)) return row;
  if (row.group_id !== null && isGroupMember(platform, row.group_id as bigint, user)) return row;
  throw forbidden('You are not a member of this chat');
}

/** Everyone who sees the chat's live events. */
function audience(platform: Platform, chat: Row): bigint[] {
  const users = new Set<bigint>(
    platform.db.all<{ user: bigint }>('SELECT user FROM chat_members WHERE chat = ? AND left IS NULL', chat.id).map((r) => r.user),
  );
  if (chat.group_id !== null) {
    for (const r of platform.db.all<{ user: bigint }>('SELECT user FROM group_memberships WHERE group_id = ?', chat.group_id)) users.add(r.user);
  }
  return [...users];
}

function publish(platform: Platform, chat: Row, event: ChatEvent): void {
  platform.hub.publish(audience(platform, chat), { kind: 'chat', event: compact({ ...event }) as unknown as ChatEvent });
}

/** The direct chat of two users, created on first use. */
export function ensureDirectChat(platform: Platform, a: bigint, b: bigint, at?: number): bigint {
  if (a === b) throw badRequest('A direct chat needs two different users');
  const [low, high] = a < b ? [a, b] : [b, a];
  const key = `${low}:${high}`;
  const found = platform.db.get<{ id: bigint }>('SELECT id FROM chats WHERE dm_key = ?', key);
  if (found) return found.id;
  const now = at ?? platform.clock.now();
  const id = platform.ids.next(now);
  platform.db.transaction(() => {
    platform.db.run("INSERT INTO chats (id, type, creator, dm_key, created, updated) VALUES (?, 'dm', ?, ?, ?, ?)", id, a, key, now, now);
    platform.db.run('INSERT INTO chat_members (chat, user, joined) VALUES (?, ?, ?), (?, ?, ?)', id, a, now, id, b, now);
  });
  return id;
}

export interface NewMessage {
  content: string;
  attachments?: bigint[];
  replyTo?: bigint;
  threadOnly?: boolean;
  messageType?: string;
  metadata?: WireRecord;
  /** Sent by a person through the API (not a reply or a development action): demo users may answer it. */
  fromClient?: boolean;
}

/** Stores a message, moves the chat's preview and tells everyone watching the chat. */
export function sendMessage(platform: Platform, author: bigint, chatId: bigint, input: NewMessage): WireRecord {
  const chat = accessibleChat(platform, chatId, author);
  const attachments = input.attachments ?? [];
  if (input.content.trim() === '' && attachments.length === 0) throw badRequest('Message is empty');
  if (input.replyTo !== undefined && !platform.db.get('SELECT 1 AS x FROM chat_messages WHERE id = ? AND chat = ?', input.replyTo, chatId)) {
    throw badRequest('replyTo: message not in this chat');
  }
  const now = platform.clock.now();
  const id = platform.ids.next(now);
  const threadOnly = input.threadOnly === true;
  platform.db.transaction(() => {
    platform.db.run(
      `INSERT INTO chat_messages (id, chat, author, content, message_type, metadata, attachments, reply_to, thread_only, created)
       VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)`,
      id, chatId, author, input.content, input.messageType ?? 'text', JSON.stringify(input.metadata ?? {}),
      JSON.stringify(attachments.map(String)), input.replyTo ?? null, threadOnly ? 1 : 0, now,
    );
    if (!threadOnly) {
      platform.db.run('UPDATE chats SET last_message_at = ?, last_message_preview = ?, updated = ? WHERE id = ?', now, previewOf(input.content), now, chatId);
    }
    // Writing a message means having read everything up to it.
    platform.db.run('UPDATE chat_members SET last_read_message_id = ?, last_read_at = ? WHERE chat = ? AND user = ?', id, now, chatId, author);
  });
  const message = messageRecord(platform.db.get(`SELECT ${MESSAGE_COLUMNS} FROM chat_messages m WHERE m.id = ?`, id)!);
  publish(platform, chat, { type: 'new', chatId, message, userId: author });
  if (input.fromClient) scheduleDemoReply(platform, chat, author);
  return message;
}

/**
 * Demo users answer direct messages after a moment, so live paths can be seen with one person.
 * One who is online (someone listens as them) stays quiet: a person is playing that part.
 */
function scheduleDemoReply(platform: Platform, chat: Row, author: bigint): void {
  if (chat.type !== 'dm' || platform.config.demoReplyMs <= 0) return;
  const responder = platform.db.get<{ user: bigint }>(
    'SELECT cm.user FROM chat_members cm JOIN users u ON u.id = cm.user WHERE cm.chat = ? AND cm.user != ? AND cm.left IS NULL AND u.demo = 1',
    chat.id, author,
  );
  if (!responder || platform.hub.listenerCount(responder.user) > 0) return;
  platform.later(platform.config.demoReplyMs, () => {
    const count = platform.db.get<{ n: bigint }>('SELECT count(*) AS n FROM chat_messages WHERE chat = ?', chat.id)!.n;
    sendMessage(platform, responder.user, chat.id as bigint, { content: DEMO_REPLIES[Number(count) % DEMO_REPLIES.length] });
  });
}

function chatEntry(platform: Platform, chat: Row, me: bigint): WireRecord {
  const members = platform.db.all('SELECT * FROM chat_members WHERE chat = ? ORDER BY joined, user', chat.id);
  const users = platform.db
    .all('SELECT u.* FROM users u JOIN chat_members cm ON cm.user = u.id WHERE cm.chat = ? AND cm.left IS NULL ORDER BY cm.joined, u.id', chat.id)
    .map(userRecord);
  const mine = members.find((m) => m.user === me);
  const unread = platform.db.get<{ n: bigint }>(
    'SELECT count(*) AS n FROM chat_messages WHERE chat = ? AND id > ? AND author != ? AND deleted IS NULL AND thread_only = 0',
    chat.id, (mine?.last_read_message_id as bigint | null) ?? 0n, me,
  )!;
  return { chat: chatRecord(chat), members: members.map(chatMemberRecord), users, unreadCount: Number(unread.n) };
}

export function register(r: Registry): void {
  r.operation('listChats', (req: { limit?: number; offset?: number }, caller, platform) => {
    const me = requireUser(caller);
    const chats = platform.db.all(
      `SELECT c.* FROM chats c JOIN chat_members cm ON cm.chat = c.id
       WHERE cm.user = ? AND cm.left IS NULL AND c.deleted IS NULL
       ORDER BY coalesce(c.last_message_at, c.created) DESC, c.id DESC LIMIT ? OFFSET ?`,
      me, Math.trunc(req.limit ?? 50), Math.trunc(req.offset ?? 0),
    );
    return { chats: chats.map((c) => chatEntry(platform, c, me)) };
  });

  r.operation('listChatMessages', (req: { chat: unknown; before?: unknown; limit?: number }, caller, platform) => {
    const me = requireUser(caller);
    const chat = toId(req.chat)!;
    accessibleChat(platform, chat, me);
    const limit = Math.trunc(req.limit ?? 50);
    const before = req.before === undefined || req.before === null ? undefined : toId(req.before);
    const rows = platform.db.all(
      `SELECT m.* FROM chat_messages m
       WHERE m.chat = ? AND m.id < ? AND m.thread_only = 0 AND m.deleted IS NULL
       ORDER BY m.id DESC LIMIT ?`,
      chat, before ?? 0x7fffffffffffffffn, limit + 1,
    );
    const hasMore = rows.length > limit;
    const page = rows.slice(0, limit).reverse();
    // Thread counts for the whole page in one query rather than two subqueries per message.
    const threads = new Map<bigint, Row>();
    for (const t of platform.db.all(
      `SELECT reply_to, count(*) AS thread_reply_count, max(created) AS last_thread_reply_at FROM chat_messages
       WHERE reply_to IN (SELECT value FROM json_each(?)) AND thread_only = 1 AND deleted IS NULL GROUP BY reply_to`,
      `[${page.map((m) => m.id).join(',')}]`,
    )) {
      threads.set(t.reply_to as bigint, t);
    }
    const messages = page.map((m) => messageRecord({ ...m, ...threads.get(m.id as bigint) }));
    return { messages, hasMore, files: [], reactionCounts: [], myReactions: [] };
  });

  r.operation(
    'sendChatMessage',
    (req: { chat: unknown; content: string; attachments?: unknown[]; replyTo?: unknown; threadOnly?: boolean }, caller, platform) => {
      const me = requireUser(caller);
      return sendMessage(platform, me, toId(req.chat)!, {
        content: req.content ?? '',
        attachments: (req.attachments ?? []).map((a) => toId(a) ?? 0n),
        replyTo: req.replyTo === undefined || req.replyTo === null ? undefined : toId(req.replyTo),
        threadOnly: req.threadOnly,
        fromClient: true,
      });
    },
  );

  r.operation('markChatRead', (req: { chat: unknown; messageId: unknown }, caller, platform) => {
    const me = requireUser(caller);
    const chatId = toId(req.chat)!;
    const chat = accessibleChat(platform, chatId, me);
    const messageId = toId(req.messageId)!;
    if (!platform.db.get('SELECT 1 AS x FROM chat_messages WHERE id = ? AND chat = ?', messageId, chatId)) throw notFound('Message not found');
    const changed = platform.db.run(
      `UPDATE chat_members SET last_read_message_id = ?, last_read_at = ?
       WHERE chat = ? AND user = ? AND (last_read_message_id IS NULL OR last_read_message_id < ?)`,
      messageId, platform.clock.now(), chatId, me, messageId,
    ).changes;
    if (changed) publish(platform, chat, { type: 'read', chatId, messageId, userId: me });
    return undefined;
  });

  r.stream('listenForChatMessages', (_req, caller, send, platform) => {
    const me = requireUser(caller);
    const stop = platform.hub.listen(me, (event) => {
      if (event.kind === 'chat') send(event.event);
    });
    return { close: stop };
  });
}

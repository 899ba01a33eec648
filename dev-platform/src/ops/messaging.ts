import type { Row } from '../db/database.ts';
import { badRequest, forbidden, notFound } from '../failure.ts';
import type { ChatEvent, ThreadEvent, TypingEvent } from '../hub.ts';
import type { Platform } from '../platform.ts';
import { chatMemberRecord, chatRecord, compact, messageRecord, previewOf, userRecord, type WireRecord } from '../records.ts';
import type { Caller, Registry } from '../registry.ts';
import { requireUser, toId } from './common.ts';
import { isGroupMember } from './groups.ts';
import { fileRecord } from './feed.ts';
import { reactionsOf } from './threads.ts';

/** The service keeps at most this many pins per chat. */
export const MAX_PINS = 10;
const REPORT_REASONS = new Set(['spam', 'harassment', 'hate_speech', 'violence', 'illegal', 'impersonation', 'other']);

export const MESSAGE_COLUMNS = `m.*,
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
export function audience(platform: Platform, chat: Row): bigint[] {
  const users = new Set<bigint>(
    platform.db.all<{ user: bigint }>('SELECT user FROM chat_members WHERE chat = ? AND left IS NULL', chat.id).map((r) => r.user),
  );
  if (chat.group_id !== null) {
    for (const r of platform.db.all<{ user: bigint }>('SELECT user FROM group_memberships WHERE group_id = ?', chat.group_id)) users.add(r.user);
  }
  return [...users];
}

export function publish(platform: Platform, chat: Row, event: ChatEvent): void {
  platform.hub.publish(audience(platform, chat), { kind: 'chat', event: compact({ ...event }) as unknown as ChatEvent });
}

/** Tells the thread's watchers when one of its replies changes; other messages are no thread's. */
function publishThread(platform: Platform, chat: Row, parentId: unknown, event: ThreadEvent): void {
  if (parentId === null || parentId === undefined) return;
  platform.hub.publish(audience(platform, chat), { kind: 'thread', parentId: parentId as bigint, event: compact({ ...event }) as unknown as ThreadEvent });
}

function publishTyping(platform: Platform, chat: Row, event: TypingEvent): void {
  // The typist does not need their own indicator back.
  const others = audience(platform, chat).filter((u) => u !== event.userId);
  platform.hub.publish(others, { kind: 'typing', event });
}

/** A live message of the chat, or 404; deleted messages count as gone. */
function messageRow(platform: Platform, id: bigint): Row {
  const row = platform.db.get('SELECT * FROM chat_messages WHERE id = ? AND deleted IS NULL', id);
  if (!row) throw notFound('Message not found');
  return row;
}

/** Pins are for everyone in a direct chat and for the creator of a channel. */
function mayPin(chat: Row, user: bigint): boolean {
  return chat.type === 'dm' || chat.creator === user;
}

/** Whether `user` may manage a group's channels: its owner, or a member with the content right. */
function managesGroup(platform: Platform, group: Row, user: bigint): boolean {
  if (group.owner === user) return true;
  const m = platform.db.get<{ permissions: string }>('SELECT permissions FROM group_memberships WHERE group_id = ? AND user = ?', group.id, user);
  if (!m) return false;
  try {
    const list = JSON.parse(m.permissions) as unknown;
    return Array.isArray(list) && list.includes('manage_content');
  } catch {
    return false;
  }
}

/** The group's row when `user` may see it: public groups for anyone, private ones for members. */
function visibleGroup(platform: Platform, groupId: bigint, user: bigint): Row {
  const group = platform.db.get('SELECT * FROM groups WHERE id = ? AND deleted IS NULL', groupId);
  if (!group || (Number(group.private) === 1 && !isGroupMember(platform, groupId, user))) throw notFound('Group not found');
  return group;
}

/** Moves the chat's preview to its newest remaining message after one is edited or deleted. */
function refreshPreview(platform: Platform, chatId: bigint): void {
  const newest = platform.db.get<{ content: string; created: bigint }>(
    'SELECT content, created FROM chat_messages WHERE chat = ? AND deleted IS NULL AND thread_only = 0 ORDER BY id DESC LIMIT 1',
    chatId,
  );
  platform.db.run(
    'UPDATE chats SET last_message_at = ?, last_message_preview = ? WHERE id = ?',
    newest?.created ?? null, newest ? previewOf(newest.content) : null, chatId,
  );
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
  publishThread(platform, chat, input.replyTo, { type: 'new', message });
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
  const chatId = chat.id as bigint;
  const typing = (isTyping: boolean) =>
    publishTyping(platform, chat, { chatId, userId: responder.user, isTyping, timestamp: new Date(platform.clock.now()) });
  // Type for most of the wait, then answer; every fourth answer is corrected a moment later.
  platform.later(Math.floor(platform.config.demoReplyMs / 3), () => typing(true));
  platform.later(platform.config.demoReplyMs, () => {
    typing(false);
    const count = Number(platform.db.get<{ n: bigint }>('SELECT count(*) AS n FROM chat_messages WHERE chat = ?', chatId)!.n);
    const reply = sendMessage(platform, responder.user, chatId, { content: DEMO_REPLIES[count % DEMO_REPLIES.length] });
    if (count % 4 !== 0) return;
    platform.later(platform.config.demoReplyMs, () => {
      const row = platform.db.get('SELECT * FROM chat_messages WHERE id = ? AND deleted IS NULL', reply.id);
      if (row) editMessage(platform, responder.user, row, `${String(row.content)} (typo fixed)`);
    });
  });
}

function editMessage(platform: Platform, author: bigint, row: Row, content: string): WireRecord {
  const chat = accessibleChat(platform, row.chat as bigint, author);
  if (row.author !== author) throw forbidden('Only the author may edit a message');
  if (content.trim() === '') throw badRequest('Message is empty');
  const now = platform.clock.now();
  platform.db.transaction(() => {
    platform.db.run('UPDATE chat_messages SET content = ?, updated = ? WHERE id = ?', content, now, row.id);
    refreshPreview(platform, row.chat as bigint);
  });
  const message = messageRecord(platform.db.get(`SELECT ${MESSAGE_COLUMNS} FROM chat_messages m WHERE m.id = ?`, row.id)!);
  publish(platform, chat, { type: 'edit', chatId: row.chat as bigint, message, userId: author });
  publishThread(platform, chat, row.reply_to, { type: 'edit', message });
  return message;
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
    // The page's pictures come with it, so its rows need no request per attachment.
    const files = platform.db
      .all(
        `SELECT * FROM files WHERE status = 'ready' AND id IN (
           SELECT CAST(a.value AS INTEGER) FROM json_each(?) p, json_each(p.value) a)`,
        JSON.stringify(page.map((m) => String(m.attachments ?? '[]')).filter((a) => a !== '[]').map((a) => JSON.parse(a) as unknown)),
      )
      .map(fileRecord);
    return { messages, hasMore, files, ...reactionsOf(platform, page.map((m) => m.id as bigint), me) };
  });

  r.operation(
    'sendChatMessage',
    (req: { chat: unknown; content: string; attachments?: unknown[]; replyTo?: unknown; threadOnly?: boolean }, caller, platform) => {
      const me = requireUser(caller);
      const attachments = (req.attachments ?? []).map((a) => toId(a) ?? 0n);
      // Only the sender's own finished uploads ride on a message, never someone else's file.
      if (attachments.length > 10) throw badRequest('attachments: at most 10');
      for (const file of attachments) {
        if (!platform.db.get("SELECT 1 AS x FROM files WHERE id = ? AND creator = ? AND status = 'ready'", file, me)) throw badRequest('attachments: not a finished upload of yours');
      }
      return sendMessage(platform, me, toId(req.chat)!, {
        content: req.content ?? '',
        attachments,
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

  r.operation('editChatMessage', (req: { messageId: unknown; content: string }, caller, platform) => {
    const me = requireUser(caller);
    return editMessage(platform, me, messageRow(platform, toId(req.messageId)!), req.content);
  });

  r.operation('deleteChatMessage', (req: unknown, caller, platform) => {
    const me = requireUser(caller);
    const row = messageRow(platform, toId(req)!);
    const chat = accessibleChat(platform, row.chat as bigint, me);
    if (row.author !== me) throw forbidden('Only the author may delete a message');
    platform.db.transaction(() => {
      platform.db.run('UPDATE chat_messages SET deleted = ? WHERE id = ?', platform.clock.now(), row.id);
      platform.db.run('DELETE FROM chat_pins WHERE message = ?', row.id);
      refreshPreview(platform, row.chat as bigint);
    });
    publish(platform, chat, { type: 'delete', chatId: row.chat as bigint, messageId: row.id as bigint, userId: me });
    publishThread(platform, chat, row.reply_to, { type: 'delete', messageId: row.id as bigint });
    return undefined;
  });

  r.operation('getPinnedMessages', (req: { chatId: unknown }, caller, platform) => {
    const me = requireUser(caller);
    const chatId = toId(req.chatId)!;
    accessibleChat(platform, chatId, me);
    const rows = platform.db.all(
      `SELECT m.*, p.pinned_by, p.pinned_at FROM chat_pins p JOIN chat_messages m ON m.id = p.message
       WHERE p.chat = ? AND m.deleted IS NULL ORDER BY p.pinned_at DESC, m.id DESC`,
      chatId,
    );
    return {
      messages: rows.map((r) => {
        const m = messageRecord(r);
        return compact({
          id: m.id, chat: m.chat, author: m.author, content: m.content, attachments: m.attachments, replyTo: m.replyTo,
          created: m.created, updated: m.updated, pinnedBy: r.pinned_by as bigint, pinnedAt: new Date(Number(r.pinned_at)),
        });
      }),
    };
  });

  const pinTarget = (req: { chatId: unknown; messageId: unknown }, caller: Caller, platform: Platform) => {
    const me = requireUser(caller);
    const chatId = toId(req.chatId)!;
    const chat = accessibleChat(platform, chatId, me);
    if (!mayPin(chat, me)) throw forbidden('Only the chat creator may pin messages here');
    const message = messageRow(platform, toId(req.messageId)!);
    if (message.chat !== chatId) throw notFound('Message not found');
    return { me, chatId, messageId: message.id as bigint };
  };

  r.operation('pinChatMessage', (req: { chatId: unknown; messageId: unknown }, caller, platform) => {
    const { me, chatId, messageId } = pinTarget(req, caller, platform);
    platform.db.transaction(() => {
      if (platform.db.get('SELECT 1 AS x FROM chat_pins WHERE chat = ? AND message = ?', chatId, messageId)) return;
      const count = platform.db.get<{ n: bigint }>(
        'SELECT count(*) AS n FROM chat_pins p JOIN chat_messages m ON m.id = p.message WHERE p.chat = ? AND m.deleted IS NULL',
        chatId,
      )!.n;
      if (Number(count) >= MAX_PINS) throw badRequest(`A chat can have at most ${MAX_PINS} pinned messages`);
      platform.db.run('INSERT INTO chat_pins (chat, message, pinned_by, pinned_at) VALUES (?, ?, ?, ?)', chatId, messageId, me, platform.clock.now());
    });
    return undefined;
  });

  r.operation('unpinChatMessage', (req: { chatId: unknown; messageId: unknown }, caller, platform) => {
    const { chatId, messageId } = pinTarget(req, caller, platform);
    platform.db.run('DELETE FROM chat_pins WHERE chat = ? AND message = ?', chatId, messageId);
    return undefined;
  });

  r.operation('createReport', (req: { reportedMessage?: unknown; reason: string }, caller, platform) => {
    const me = requireUser(caller);
    if (!REPORT_REASONS.has(req.reason)) throw badRequest('reason: unknown reason');
    if (req.reportedMessage === undefined || req.reportedMessage === null) throw badRequest('reportedMessage: required');
    const message = messageRow(platform, toId(req.reportedMessage)!);
    // Only what the reporter can see may be reported.
    accessibleChat(platform, message.chat as bigint, me);
    if (message.author === me) throw badRequest('You cannot report your own message');
    const now = platform.clock.now();
    const id = platform.ids.next(now);
    platform.db.run('INSERT INTO reports (id, reporter, reported_message, reason, created) VALUES (?, ?, ?, ?, ?)', id, me, message.id, req.reason, now);
    return { id };
  });

  r.operation('sendTypingIndicator', (req: { chatId: unknown; isTyping: boolean }, caller, platform) => {
    const me = requireUser(caller);
    const chatId = toId(req.chatId)!;
    const chat = accessibleChat(platform, chatId, me);
    publishTyping(platform, chat, { chatId, userId: me, isTyping: req.isTyping === true, timestamp: new Date(platform.clock.now()) });
    return undefined;
  });

  r.operation('listGroupChats', (req: { groupId: unknown }, caller, platform) => {
    const me = requireUser(caller);
    const group = visibleGroup(platform, toId(req.groupId)!, me);
    const chats = platform.db.all('SELECT * FROM chats WHERE group_id = ? AND deleted IS NULL ORDER BY created, id', group.id).map(chatRecord);
    return { chats, canManage: managesGroup(platform, group, me) };
  });

  r.operation('createGroupChat', (req: { groupId: unknown; name: string }, caller, platform) => {
    const me = requireUser(caller);
    const group = visibleGroup(platform, toId(req.groupId)!, me);
    if (!managesGroup(platform, group, me)) throw forbidden('You may not create chats in this group');
    const name = req.name.trim();
    if (!/^[\w\s-]{1,100}$/.test(name)) throw badRequest('Invalid chat name');
    const now = platform.clock.now();
    const id = platform.ids.next(now);
    platform.db.run("INSERT INTO chats (id, type, name, creator, group_id, created, updated) VALUES (?, 'group', ?, ?, ?, ?, ?)", id, name, me, group.id, now, now);
    return chatRecord(platform.db.get('SELECT * FROM chats WHERE id = ?', id)!);
  });

  r.stream('listenForTypingIndicators', (_req, caller, send, platform) => {
    const me = requireUser(caller);
    const stop = platform.hub.listen(me, (event) => {
      if (event.kind === 'typing') send(event.event);
    });
    return { close: stop };
  });

  r.stream('listenForChatMessages', (_req, caller, send, platform) => {
    const me = requireUser(caller);
    const stop = platform.hub.listen(me, (event) => {
      if (event.kind === 'chat') send(event.event);
    });
    return { close: stop };
  });
}

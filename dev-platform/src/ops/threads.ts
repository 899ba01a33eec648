import type { Row } from '../db/database.ts';
import { badRequest, conflict, notFound } from '../failure.ts';
import type { Platform } from '../platform.ts';
import { messageRecord, type WireRecord } from '../records.ts';
import type { Registry } from '../registry.ts';
import { requireUser, toId } from './common.ts';
import { accessibleChat, MESSAGE_COLUMNS, publish, sendMessage } from './messaging.ts';

const POLL_QUESTION_MAX = 300;
const POLL_OPTION_MAX = 100;

/** A live message the caller may see, with the chat it belongs to. */
function visibleMessage(platform: Platform, id: unknown, user: bigint): { message: Row; chat: Row } {
  const messageId = toId(id);
  const message = messageId === undefined ? undefined : platform.db.get('SELECT * FROM chat_messages WHERE id = ? AND deleted IS NULL', messageId);
  if (!message) throw notFound('Message not found');
  return { message, chat: accessibleChat(platform, message.chat as bigint, user) };
}

/** One emoji (with its modifiers and joiners), nothing else: reactions are pictures, not text. */
export function isReactionEmoji(type: unknown): type is string {
  if (typeof type !== 'string' || type.length === 0 || type.length > 32) return false;
  const graphemes = [...new Intl.Segmenter('en', { granularity: 'grapheme' }).segment(type)];
  return graphemes.length === 1 && /\p{Extended_Pictographic}|\p{Regional_Indicator}/u.test(type);
}

/** Reaction counts and the caller's own reaction for a page of messages, in the history's wire shape. */
export function reactionsOf(platform: Platform, ids: bigint[], me: bigint): { reactionCounts: WireRecord[]; myReactions: WireRecord[] } {
  const list = `[${ids.join(',')}]`;
  const counts = new Map<bigint, Record<string, number>>();
  // Ordered by first use, so pills keep the order people reacted in.
  for (const r of platform.db.all<{ message: bigint; type: string; n: bigint }>(
    `SELECT message, type, count(*) AS n, min(created) AS first FROM chat_reactions
     WHERE message IN (SELECT value FROM json_each(?)) GROUP BY message, type ORDER BY message, first`,
    list,
  )) {
    const entry = counts.get(r.message) ?? {};
    entry[r.type] = Number(r.n);
    counts.set(r.message, entry);
  }
  const mine = platform.db.all<{ message: bigint; type: string }>(
    'SELECT message, type FROM chat_reactions WHERE user = ? AND message IN (SELECT value FROM json_each(?))',
    me, list,
  );
  return {
    reactionCounts: [...counts].map(([messageId, c]) => ({ messageId, counts: c })),
    myReactions: mine.map((r) => ({ messageId: r.message, type: r.type })),
  };
}

interface PollOption {
  id: number;
  text: string;
}

function pollRow(platform: Platform, messageId: bigint): Row {
  const poll = platform.db.get('SELECT * FROM chat_polls WHERE message = ?', messageId);
  if (!poll) throw notFound('Poll not found');
  return poll;
}

/** The poll as the client sees it: tallies, and the caller's own vote when `me` is given. */
export function pollRecord(platform: Platform, poll: Row, me?: bigint): WireRecord {
  const options = JSON.parse(String(poll.options)) as PollOption[];
  const tally = new Map<number, number>(
    platform.db
      .all<{ option_id: bigint; n: bigint }>('SELECT option_id, count(*) AS n FROM chat_poll_votes WHERE message = ? GROUP BY option_id', poll.message)
      .map((r) => [Number(r.option_id), Number(r.n)]),
  );
  // The total counts people, so a multiple-choice option's share is of those who voted.
  const voters = Number(platform.db.get<{ n: bigint }>('SELECT count(DISTINCT user) AS n FROM chat_poll_votes WHERE message = ?', poll.message)!.n);
  const expires = poll.expires === null ? undefined : Number(poll.expires);
  const record: WireRecord = {
    question: String(poll.question),
    options: options.map((o) => ({ id: o.id, text: o.text, votes: tally.get(o.id) ?? 0 })),
    totalVotes: voters,
    multipleChoice: Number(poll.multiple_choice) === 1,
    anonymous: Number(poll.anonymous) === 1,
    isExpired: expires !== undefined && expires <= platform.clock.now(),
  };
  if (expires !== undefined) record.expiresAt = new Date(expires).toISOString();
  if (me !== undefined) {
    const myVote = platform.db
      .all<{ option_id: bigint }>('SELECT option_id FROM chat_poll_votes WHERE message = ? AND user = ? ORDER BY option_id', poll.message, me)
      .map((r) => Number(r.option_id));
    record.myVote = myVote;
    record.hasVoted = myVote.length > 0;
  }
  return record;
}

/** Keeps the poll message's metadata on the current tallies and tells the chat, so open views follow. */
function publishTallies(platform: Platform, chat: Row, poll: Row): void {
  platform.db.run('UPDATE chat_messages SET metadata = ? WHERE id = ?', JSON.stringify(pollRecord(platform, poll)), poll.message);
  const message = messageRecord(platform.db.get(`SELECT ${MESSAGE_COLUMNS} FROM chat_messages m WHERE m.id = ?`, poll.message)!);
  publish(platform, chat, { type: 'edit', chatId: chat.id as bigint, message });
}

export function register(r: Registry): void {
  r.operation('reactToChatMessage', (req: { messageId: unknown; type: unknown }, caller, platform) => {
    const me = requireUser(caller);
    if (!isReactionEmoji(req.type)) throw badRequest('type: expected one emoji');
    const { message, chat } = visibleMessage(platform, req.messageId, me);
    const changed = platform.db.run(
      `INSERT INTO chat_reactions (message, user, type, created) VALUES (?, ?, ?, ?)
       ON CONFLICT (message, user) DO UPDATE SET type = excluded.type, created = excluded.created WHERE type != excluded.type`,
      message.id, me, req.type, platform.clock.now(),
    ).changes;
    if (changed) publish(platform, chat, { type: 'reaction', chatId: chat.id as bigint, messageId: message.id as bigint, userId: me, reactionType: req.type });
    return undefined;
  });

  r.operation('removeMessageReaction', (req: { messageId: unknown }, caller, platform) => {
    const me = requireUser(caller);
    const { message, chat } = visibleMessage(platform, req.messageId, me);
    const removed = platform.db.run('DELETE FROM chat_reactions WHERE message = ? AND user = ?', message.id, me).changes;
    // A reaction event without an emoji: that person's reaction is gone.
    if (removed) publish(platform, chat, { type: 'reaction', chatId: chat.id as bigint, messageId: message.id as bigint, userId: me });
    return undefined;
  });

  r.operation('getThreadReplies', (req: { messageId: unknown; limit?: number; before?: unknown }, caller, platform) => {
    const me = requireUser(caller);
    const { message } = visibleMessage(platform, req.messageId, me);
    const limit = Math.trunc(req.limit ?? 50);
    const before = req.before === undefined || req.before === null ? undefined : toId(req.before);
    const rows = platform.db.all(
      `SELECT m.* FROM chat_messages m WHERE m.reply_to = ? AND m.deleted IS NULL AND m.id < ? ORDER BY m.id DESC LIMIT ?`,
      message.id, before ?? 0x7fffffffffffffffn, limit + 1,
    );
    const parent = messageRecord(platform.db.get(`SELECT ${MESSAGE_COLUMNS} FROM chat_messages m WHERE m.id = ?`, message.id)!);
    return { parentMessage: parent, replies: rows.slice(0, limit).reverse().map(messageRecord), hasMore: rows.length > limit, files: [] };
  });

  r.stream('listenForThreadReplies', (req: { messageId: unknown }, caller, send, platform) => {
    const me = requireUser(caller);
    const { message } = visibleMessage(platform, req.messageId, me);
    const parentId = message.id as bigint;
    const stop = platform.hub.listen(me, (event) => {
      if (event.kind === 'thread' && event.parentId === parentId) send(event.event);
    });
    return { close: stop };
  });

  r.operation(
    'sendChatPoll',
    (req: { chat: unknown; question: string; options: string[]; multipleChoice?: boolean; anonymous?: boolean; expiresIn?: number }, caller, platform) => {
      const me = requireUser(caller);
      const question = req.question.trim();
      const texts = req.options.map((o) => o.trim());
      if (question === '' || question.length > POLL_QUESTION_MAX) throw badRequest('question: 1 to 300 characters');
      if (texts.some((t) => t === '' || t.length > POLL_OPTION_MAX)) throw badRequest('options: each 1 to 100 characters');
      if (new Set(texts.map((t) => t.toLowerCase())).size !== texts.length) throw badRequest('options: each option must differ');
      const chatId = toId(req.chat)!;
      accessibleChat(platform, chatId, me);
      const options: PollOption[] = texts.map((text, i) => ({ id: i + 1, text }));
      const expires = req.expiresIn === undefined ? null : platform.clock.now() + req.expiresIn * 1000;
      let sent: WireRecord | undefined;
      platform.db.transaction(() => {
        const poll = { question, options: options.map((o) => ({ ...o, votes: 0 })), totalVotes: 0, multipleChoice: req.multipleChoice === true, anonymous: req.anonymous === true };
        sent = sendMessage(platform, me, chatId, {
          content: question,
          messageType: 'poll',
          metadata: expires === null ? poll : { ...poll, expiresAt: new Date(expires).toISOString() },
        });
        platform.db.run(
          'INSERT INTO chat_polls (message, question, options, multiple_choice, anonymous, expires) VALUES (?, ?, ?, ?, ?, ?)',
          sent.id, question, JSON.stringify(options), poll.multipleChoice ? 1 : 0, poll.anonymous ? 1 : 0, expires,
        );
      });
      return sent;
    },
  );

  r.operation('getChatPoll', (req: { messageId: unknown }, caller, platform) => {
    const me = requireUser(caller);
    const { message } = visibleMessage(platform, req.messageId, me);
    return pollRecord(platform, pollRow(platform, message.id as bigint), me);
  });

  r.operation('voteChatPoll', (req: { messageId: unknown; optionIds: number[] }, caller, platform) => {
    const me = requireUser(caller);
    const { message, chat } = visibleMessage(platform, req.messageId, me);
    const poll = pollRow(platform, message.id as bigint);
    const known = new Set((JSON.parse(String(poll.options)) as PollOption[]).map((o) => o.id));
    const chosen = [...new Set(req.optionIds)];
    if (chosen.some((id) => !known.has(id))) throw badRequest('optionIds: not an option of this poll');
    if (chosen.length > 1 && Number(poll.multiple_choice) !== 1) throw badRequest('optionIds: this poll takes one choice');
    if (poll.expires !== null && Number(poll.expires) <= platform.clock.now()) throw badRequest('This poll has ended');
    platform.db.transaction(() => {
      if (platform.db.get('SELECT 1 AS x FROM chat_poll_votes WHERE message = ? AND user = ?', poll.message, me)) throw conflict('Already voted');
      const now = platform.clock.now();
      for (const id of chosen) platform.db.run('INSERT INTO chat_poll_votes (message, user, option_id, created) VALUES (?, ?, ?, ?)', poll.message, me, id, now);
    });
    publishTallies(platform, chat, poll);
    const record = pollRecord(platform, poll);
    return { success: true, options: record.options, totalVotes: record.totalVotes };
  });
}

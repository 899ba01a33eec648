import { idAt } from './ids.ts';
import type { Platform } from './platform.ts';
import { previewOf } from './records.ts';

/**
 * The demo world's long conversations: a direct chat of several thousand messages to page
 * through, chats with links and formatting, and channel histories. Texts come from fixed lists
 * by index, so a run gives the same rows; times sit relative to the seeding moment like the
 * rest of the world's history.
 */
const HOUR = 3_600_000;
const MINUTE = 60_000;

/** Big enough that the main seed's sequence numbers never meet these in the same millisecond. */
const SEQUENCE_BASE = 1 << 20;

export const LONG_CHAT = { between: ['ann', 'gwen'] as const, messages: 5_200 };

const SMALL_TALK = [
  'morning!',
  'did you catch the tournament stream?',
  'yes, that last drop was unreal',
  'I keep forgetting the bottom row falls every third move',
  'same 😅',
  'want to practise openings later?',
  'sure, after dinner',
  'I found a neat trick for the corner squares',
  'show me next game',
  'ok, deal',
  'how is the pixel project going?',
  'slowly, but the palette is finally right',
  'send a preview when you can',
  'will do 🎨',
  'gg earlier, close one',
  'rematch tomorrow?',
];

const SHORT_CHATS: { between: [string, string]; endHoursAgo: number; unreadFor?: string; lines: [string, string][] }[] = [
  {
    between: ['ann', 'hugo'],
    endHoursAgo: 2,
    unreadFor: 'ann',
    lines: [
      ['hugo', 'Release notes are up: https://example.com/releases/desktop-1.4?from=chat'],
      ['ann', 'thanks! the <b>tray badge</b> fix is <i>very</i> welcome'],
      ['hugo', 'Here is the talk from the meetup https://www.youtube.com/watch?v=dQw4w9WgXcQ&t=42'],
      ['hugo', 'and the slides (https://example.org/slides/quadrex-engine).'],
    ],
  },
  {
    between: ['ann', 'felix'],
    endHoursAgo: 50,
    lines: Array.from({ length: 400 }, (_, k): [string, string] => [k % 3 === 0 ? 'ann' : 'felix', `${SMALL_TALK[(k * 7) % SMALL_TALK.length]} (#${k + 1})`]),
  },
];

const CHANNEL_HISTORIES: { group: string; channel: string; people: string[]; count: number; endHoursAgo: number }[] = [
  { group: 'quadrex_club', channel: 'strategy', people: ['ann', 'dmitri', 'esme', 'felix', 'cleo'], count: 600, endHoursAgo: 8 },
  { group: 'night_owls', channel: 'lounge', people: ['bob', 'ann', 'gwen'], count: 250, endHoursAgo: 14 },
  { group: 'pixel_art', channel: 'feedback', people: ['cleo', 'esme', 'hugo', 'felix', 'gwen'], count: 300, endHoursAgo: 20 },
];

/** Adds the long chats; runs inside the seed's transaction, after people, groups and the first conversations. */
export function seedChats(platform: Platform, now = platform.clock.now()): void {
  const db = platform.db;
  let sequence = SEQUENCE_BASE;
  const user = (name: string): bigint => {
    const id = platform.userIdByUsername(name);
    if (id === undefined) throw new Error(`the demo world has no user ${name}`);
    return id;
  };
  const insert = (chatId: bigint, author: bigint, content: string, at: number): bigint => {
    const id = idAt(at, sequence++);
    db.run('INSERT INTO chat_messages (id, chat, author, content, created) VALUES (?, ?, ?, ?, ?)', id, chatId, author, content, at);
    return id;
  };
  const finish = (chatId: bigint, content: string, at: number) =>
    db.run('UPDATE chats SET last_message_at = ?, last_message_preview = ?, updated = ? WHERE id = ?', at, previewOf(content), at, chatId);

  /** A direct chat whose lines end `endAgo` before now, `step` apart; `unreadFor` has read only up to their own last line. */
  const conversation = (between: readonly [string, string], lines: [string, string][], endAgo: number, step: number, unreadFor?: string) => {
    const [a, b] = between.map(user);
    const start = now - endAgo - lines.length * step;
    const created = start - HOUR;
    const chatId = idAt(created, sequence++);
    db.run("INSERT INTO chats (id, type, creator, dm_key, created, updated) VALUES (?, 'dm', ?, ?, ?, ?)", chatId, a, a < b ? `${a}:${b}` : `${b}:${a}`, created, created);
    db.run('INSERT INTO chat_members (chat, user, joined) VALUES (?, ?, ?), (?, ?, ?)', chatId, a, created, chatId, b, created);
    const written = lines.map(([from, text], k) => ({ from, id: insert(chatId, user(from), text, start + k * step) }));
    finish(chatId, lines.at(-1)![1], start + (lines.length - 1) * step);
    for (const member of between) {
      const upTo = member === unreadFor ? written.filter((w) => w.from === member).at(-1)?.id : written.at(-1)!.id;
      if (upTo !== undefined) {
        db.run('UPDATE chat_members SET last_read_message_id = ?, last_read_at = ? WHERE chat = ? AND user = ?', upTo, now - HOUR, chatId, user(member));
      }
    }
  };

  for (const c of SHORT_CHATS) conversation(c.between, c.lines, c.endHoursAgo * HOUR, 5 * MINUTE, c.unreadFor);
  // The long one: a message every 3 minutes for about eleven days, ending a day ago.
  conversation(
    LONG_CHAT.between,
    Array.from({ length: LONG_CHAT.messages }, (_, k): [string, string] => [LONG_CHAT.between[(k + 1) % 2], `${SMALL_TALK[k % SMALL_TALK.length]} · ${k + 1}`]),
    26 * HOUR,
    3 * MINUTE,
  );

  for (const h of CHANNEL_HISTORIES) {
    const chat = db.get<{ id: bigint }>('SELECT c.id FROM chats c JOIN groups g ON g.id = c.group_id WHERE g.slug = ? AND c.name = ?', h.group, h.channel);
    if (!chat) continue;
    const step = 9 * MINUTE;
    const start = now - h.endHoursAgo * HOUR - h.count * step;
    let text = '';
    for (let k = 0; k < h.count; k++) {
      text = SMALL_TALK[(k * 5 + h.people.length) % SMALL_TALK.length];
      insert(chat.id, user(h.people[(k * 3) % h.people.length]), text, start + k * step);
    }
    finish(chat.id, text, start + (h.count - 1) * step);
  }
}

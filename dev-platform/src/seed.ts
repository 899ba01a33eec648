import type { Database } from './db/database.ts';
import { idAt } from './ids.ts';
import { imageUrl } from './ops/common.ts';
import type { Platform } from './platform.ts';
import { previewOf } from './records.ts';
import { seedChats } from './seed-chats.ts';
import { seedGameWorld } from './games/seed.ts';
import { DEMO_PEOPLE, seedPeople } from './seed-people.ts';
import { seedBadInput } from './seed-bad-input.ts';
import { postLink, seedPosts } from './seed-posts.ts';

export { DEMO_PEOPLE };

/**
 * The demo world. People, groups, badges and games have fixed creation times and therefore the
 * same ids on every run; chats, posts and notifications are placed relative to the seeding time
 * so that they read as recent. Seeding the same moment twice gives the same rows.
 */
const WORLD_START = Date.UTC(2025, 5, 1);
const DAY = 86_400_000;
const HOUR = 3_600_000;
const MINUTE = 60_000;

/** What every part of the seed builds on: the database, the moment and the names made so far. */
export interface SeedWorld {
  readonly platform: Platform;
  readonly db: Database;
  /** The seeding moment; recent things are placed before it. */
  readonly now: number;
  /** A fresh id for a moment; made in the same order on every run, so the same world gets the same ids. */
  id(at: number): bigint;
  readonly users: Map<string, bigint>;
  readonly groups: Map<string, bigint>;
  /** Group channels by "<group slug>/<channel name>". */
  readonly channels: Map<string, bigint>;
  user(username: string): bigint;
  group(slug: string): bigint;
  channel(key: string): bigint;
}

const GROUPS = [
  {
    slug: 'quadrex_club', name: 'Quadrex Club', owner: 'ann', private: false,
    members: ['bob', 'cleo', 'dmitri', 'esme', 'felix', 'jonas', 'lena'], channels: ['general', 'strategy'],
  },
  { slug: 'night_owls', name: 'Night Owls', owner: 'bob', private: false, members: ['ann', 'gwen', 'kai', 'ivy'], channels: ['lounge'] },
  { slug: 'pixel_art', name: 'Pixel Art', owner: 'cleo', private: false, members: ['esme', 'hugo', 'felix', 'gwen', 'ivy', 'kai'], channels: ['showcase', 'feedback'] },
  { slug: 'staff_room', name: 'Staff Room', owner: 'hugo', private: true, members: ['ann'], channels: ['general'] },
];

const GAMES = [
  { slug: 'quadrex', title: 'Quadrex', status: 'ga', description: 'Three in a row on a board that keeps falling.' },
  { slug: 'toveo', title: 'Toveo', status: 'wip', description: 'Dodge, dash, repeat.' },
  { slug: 'zuvuraro', title: 'Zuvuraro', status: 'ea', description: 'A tiny roguelike.' },
  { slug: 'brindlefield', title: 'Brindlefield', status: 'wip', description: 'Farm together.' },
];

/** [from, to, text] in order; the last one is the newest. */
const DIRECT_CHATS: { between: [string, string]; unreadFor?: string; lines: [string, string][] }[] = [
  {
    between: ['ann', 'bob'],
    lines: [
      ['bob', 'hey, you around tonight?'],
      ['ann', 'yes! after 8'],
      ['bob', 'Quadrex rematch? 😄'],
      ['ann', 'you are <b>so</b> going down'],
      ['bob', 'we will see about that'],
      ['ann', 'did you see the new pixel art channel?'],
      ['bob', 'cleo made it, right?'],
      ['ann', 'yep, her stuff is amazing'],
      ['bob', 'ok 8 it is'],
      ['ann', 'bring snacks'],
      ['bob', 'always'],
      ['bob', 'see you tonight?'],
    ],
    unreadFor: 'ann',
  },
  {
    between: ['ann', 'cleo'],
    lines: [
      ['cleo', 'finished the new sprite sheet!'],
      ['ann', 'show me!!'],
      ['cleo', 'posting it in #showcase'],
      ['ann', 'the colours 😍'],
      ['cleo', 'thanks ❤️'],
    ],
  },
  {
    between: ['bob', 'cleo'],
    lines: [
      ['bob', 'is ann any good at Quadrex?'],
      ['cleo', 'terrifyingly good'],
      ['bob', 'uh oh'],
      ['cleo', 'good luck 😂'],
    ],
  },
  {
    between: ['ann', 'dmitri'],
    lines: [
      ['dmitri', 'hi Ann, welcome to the club'],
      ['dmitri', 'ping me for a game any time'],
    ],
    unreadFor: 'ann',
  },
  { between: ['esme', 'ann'], lines: [['esme', 'love your latest match replay!']], unreadFor: 'ann' },
];

const CHANNEL_LINES: Record<string, [string, string][]> = {
  'quadrex_club/general': [
    ['ann', 'Welcome to Quadrex Club! Be nice, play fair.'],
    ['dmitri', 'anyone up for a match?'],
    ['esme', 'me!'],
    ['felix', 'how does the board drop again?'],
    ['ann', 'every third move the bottom row falls away'],
    ['felix', 'ahh that explains a lot'],
  ],
  'pixel_art/showcase': [
    ['cleo', 'new sprite sheet is up'],
    ['esme', 'gorgeous'],
  ],
};

const OWNER_PERMISSIONS = JSON.stringify(['read', 'write', 'manage_content', 'manage_users', 'manage_mods']);

function lookup(map: Map<string, bigint>, what: string, key: string): bigint {
  const found = map.get(key);
  if (found === undefined) throw new Error(`the demo world has no ${what} ${key}`);
  return found;
}

function newWorld(platform: Platform, now: number): SeedWorld {
  let sequence = 1;
  const users = new Map<string, bigint>();
  const groups = new Map<string, bigint>();
  const channels = new Map<string, bigint>();
  return {
    platform,
    db: platform.db,
    now,
    id: (at) => idAt(at, sequence++),
    users,
    groups,
    channels,
    user: (name) => lookup(users, 'user', name),
    group: (slug) => lookup(groups, 'group', slug),
    channel: (key) => lookup(channels, 'channel', key),
  };
}

function seedGames(world: SeedWorld): void {
  GAMES.forEach((g, i) => {
    const at = WORLD_START + i * MINUTE;
    // The catalogue knows games by small fixed ids: Quadrex is 1, Toveo 2.
    world.db.run('INSERT INTO games (id, slug, title, description, status, created) VALUES (?, ?, ?, ?, ?, ?)', BigInt(i + 1), g.slug, g.title, g.description, g.status, at);
  });
}

function seedGroups(world: SeedWorld): void {
  const { db } = world;
  const u = world.user;
  GROUPS.forEach((g, i) => {
    const at = WORLD_START + 20 * DAY + i * HOUR;
    const id = world.id(at);
    world.groups.set(g.slug, id);
    db.run(
      'INSERT INTO groups (id, slug, lower_slug, name, creator, owner, private, created) VALUES (?, ?, ?, ?, ?, ?, ?, ?)',
      id, g.slug, g.slug.toLowerCase(), g.name, u(g.owner), u(g.owner), g.private ? 1 : 0, at,
    );
    db.run('INSERT INTO group_memberships (group_id, user, permissions, created) VALUES (?, ?, ?, ?)', id, u(g.owner), OWNER_PERMISSIONS, at);
    g.members.forEach((m, k) => db.run('INSERT INTO group_memberships (group_id, user, created) VALUES (?, ?, ?)', id, u(m), at + (k + 1) * HOUR));
    g.channels.forEach((name, k) => {
      const chatId = world.id(at + k * MINUTE);
      db.run("INSERT INTO chats (id, type, name, creator, group_id, created, updated) VALUES (?, 'group', ?, ?, ?, ?, ?)", chatId, name, u(g.owner), id, at, at);
      world.channels.set(`${g.slug}/${name}`, chatId);
    });
  });
}

/** The first conversations; the long histories come from seed-chats.ts. */
function seedConversations(world: SeedWorld): void {
  const { db, now } = world;
  const u = world.user;
  // Each conversation ends at a different age so the lists have an order.
  const insertMessage = (chatId: bigint, author: bigint, content: string, at: number): bigint => {
    const id = world.id(at);
    db.run('INSERT INTO chat_messages (id, chat, author, content, created) VALUES (?, ?, ?, ?, ?)', id, chatId, author, content, at);
    db.run('UPDATE chats SET last_message_at = ?, last_message_preview = ?, updated = ? WHERE id = ?', at, previewOf(content), at, chatId);
    return id;
  };
  DIRECT_CHATS.forEach((c, i) => {
    const [a, b] = c.between.map(u);
    const end = now - (i * 3 + 1) * HOUR;
    const start = end - c.lines.length * 7 * MINUTE;
    const chatId = world.id(start - HOUR);
    db.run("INSERT INTO chats (id, type, creator, dm_key, created, updated) VALUES (?, 'dm', ?, ?, ?, ?)", chatId, a, dmKey(a, b), start - HOUR, start - HOUR);
    db.run('INSERT INTO chat_members (chat, user, joined) VALUES (?, ?, ?), (?, ?, ?)', chatId, a, start - HOUR, chatId, b, start - HOUR);
    const written: [string, bigint][] = c.lines.map(([from, text], k) => [from, insertMessage(chatId, u(from), text, start + k * 7 * MINUTE)]);
    for (const member of c.between) {
      // Everyone has read the whole chat, except the named reader, who has read up to the
      // last thing they wrote themselves.
      const own = written.filter(([from]) => from === member).at(-1)?.[1];
      const upTo = member === c.unreadFor ? own : written.at(-1)![1];
      if (upTo !== undefined) db.run('UPDATE chat_members SET last_read_message_id = ?, last_read_at = ? WHERE chat = ? AND user = ?', upTo, now - HOUR, chatId, u(member));
    }
  });
  Object.entries(CHANNEL_LINES).forEach(([key, lines], i) => {
    const chatId = world.channel(key);
    const start = now - (30 + i * 5) * HOUR;
    lines.forEach(([from, text], k) => insertMessage(chatId, u(from), text, start + k * 11 * MINUTE));
  });
}

interface SeedNotification {
  title: string;
  body: string;
  category: string;
  ago: number;
  read?: boolean;
  /** Whose avatar is the icon; the platform's own otherwise. */
  from?: string;
  href?: string;
  points?: number;
}

function notificationsFor(world: SeedWorld, name: string): SeedNotification[] {
  const list: SeedNotification[] = [
    { title: 'Welcome to QELT!', body: 'Say hi in Quadrex Club and challenge a friend.', category: 'general', ago: 72 * HOUR, read: true },
    { title: 'New follower', body: 'esme started following you.', category: 'follow', ago: 30 * HOUR, read: true, from: 'esme', href: profileLink(world, 'esme') },
    { title: 'Level up!', body: 'You reached level 7.', category: 'levelUp', ago: 20 * HOUR, points: 1234 },
    { title: 'Achievement unlocked', body: 'First Win: win a Quadrex match.', category: 'achievement', ago: 5 * HOUR, points: 250 },
    { title: 'Someone liked your post', body: 'cleo liked your post.', category: 'like', ago: 3 * HOUR, from: 'cleo', href: postLink(world, name) },
  ];
  if (name === 'ann') {
    const bobChat = world.db.get<{ id: bigint }>('SELECT id FROM chats WHERE dm_key = ?', dmKey(world.user('ann'), world.user('bob')))?.id;
    list.push(
      { title: 'Friend request', body: 'dmitri wants to be your friend.', category: 'friendRequest', ago: 26 * HOUR, from: 'dmitri', href: profileLink(world, 'dmitri') },
      { title: 'New follower', body: 'jonas started following you.', category: 'follow', ago: 9 * HOUR, from: 'jonas', href: profileLink(world, 'jonas') },
      { title: 'New in Quadrex Club', body: 'lena posted in Quadrex Club.', category: 'groupActivity', ago: 7 * HOUR, from: 'lena', href: '/g/quadrex_club' },
      { title: 'You were mentioned', body: 'ivy mentioned you in Pixel Art.', category: 'mention', ago: 2 * HOUR, from: 'ivy', href: '/g/pixel_art' },
    );
    if (bobChat !== undefined) list.push({ title: 'New message', body: 'bob: see you tonight?', category: 'directMessage', ago: HOUR, href: `/messages/${bobChat}`, from: 'bob' });
  }
  return list;
}

/** The profile page of a person (its fragment is the user id). */
function profileLink(world: SeedWorld, name: string): string {
  return `/profile#${world.user(name)}`;
}

function dmKey(a: bigint, b: bigint): string {
  return a < b ? `${a}:${b}` : `${b}:${a}`;
}

function seedNotifications(world: SeedWorld): void {
  for (const name of ['ann', 'bob', 'cleo', 'dmitri', 'esme', 'ivy', 'kai', 'lena']) {
    // Oldest first, so ids grow with time like the platform's own.
    for (const n of notificationsFor(world, name).sort((a, b) => b.ago - a.ago)) {
      const posted = world.now - n.ago;
      world.db.run(
        `INSERT INTO notifications (id, user, title, body, icon, href, category, points, posted, read)
         VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)`,
        world.id(posted), world.user(name), n.title, n.body, imageUrl(world.platform, `avatar-${n.from ?? 'qelt'}`), n.href ?? null, n.category,
        n.points ?? null, posted, n.read ? posted + MINUTE : null,
      );
    }
  }
}

export function isEmpty(platform: Platform): boolean {
  return Number(platform.db.get<{ n: bigint }>('SELECT count(*) AS n FROM users')!.n) === 0;
}

/** Fills an empty database with the demo world; does nothing when it already holds users. */
export function seed(platform: Platform, now = platform.clock.now()): boolean {
  if (!isEmpty(platform)) return false;
  const started = performance.now();
  const world = newWorld(platform, now);
  platform.db.transaction(() => {
    seedPeople(world, WORLD_START);
    seedGames(world);
    seedGroups(world);
    seedPosts(world);
    if (platform.config.badInputFeed) seedBadInput(world);
    seedConversations(world);
    seedChats(platform);
    seedNotifications(world);
    seedGameWorld(world, WORLD_START);
  });
  const count = (table: string) => Number(platform.db.get<{ n: bigint }>(`SELECT count(*) AS n FROM ${table}`)!.n);
  platform.log(
    `[seed] demo world created in ${Math.round(performance.now() - started)} ms: ${world.users.size} users, ${world.groups.size} groups, ` +
      `${count('posts')} posts, ${count('chats')} chats, ${count('chat_messages')} messages`,
  );
  return true;
}

import { idAt } from './ids.ts';
import type { Platform } from './platform.ts';
import { previewOf } from './records.ts';
import { imageUrl } from './ops/common.ts';

/**
 * The demo world. People, groups, badges and games have fixed creation times and therefore the
 * same ids on every run; chat history and notifications are placed relative to the seeding time
 * so that they read as recent.
 */
const WORLD_START = Date.UTC(2025, 5, 1);
const HOUR = 3_600_000;
const MINUTE = 60_000;

interface Person {
  username: string;
  name: string;
  color: string;
  color2?: string;
  effect?: string;
  type?: 'user' | 'bot';
  email?: boolean;
  demo?: boolean;
  staff?: boolean;
  points: number;
  bio?: string;
}

export const DEMO_PEOPLE: readonly Person[] = [
  { username: 'ann', name: 'Ann Avery', color: 'ff6b6b', points: 15_230, bio: 'Quadrex addict. Pixel tinkerer.' },
  { username: 'bob', name: 'Bob Marsh', color: '4dabf7', points: 8_420, bio: 'Night owl.' },
  { username: 'cleo', name: 'Cleo Park', color: '51cf66', color2: 'cc5de8', effect: 'shimmer', points: 22_010, bio: 'Draws things, one pixel at a time.' },
  { username: 'dmitri', name: 'Dmitri Volkov', color: 'fcc419', points: 3_105 },
  { username: 'esme', name: 'Esme Laurent', color: 'f783ac', effect: 'glow', points: 12_900 },
  { username: 'felix', name: 'Felix Ward', color: '20c997', points: 640 },
  { username: 'gwen', name: 'Gwen Harper', color: '845ef7', points: 5_555 },
  { username: 'hugo', name: 'Hugo Stein', color: 'ff922b', staff: true, points: 31_337, bio: 'Keeps the lights on.' },
  { username: 'qeltNoviceQuadrexBot', name: 'Novice Nelly', color: '94d82d', type: 'bot', email: false, demo: false, points: 0 },
  { username: 'qeltEasyQuadrexBot', name: 'Easy Al', color: '74c0fc', type: 'bot', email: false, demo: false, points: 0 },
  { username: 'qeltMediumQuadrexBot', name: 'Medium Maddy', color: 'ffa94d', type: 'bot', email: false, demo: false, points: 0 },
  { username: 'qeltHardQuadrexBot', name: 'Hard Albert', color: 'e03131', type: 'bot', email: false, demo: false, points: 0 },
  { username: 'qeltGuest', name: 'Guest', color: 'adb5bd', email: false, demo: false, points: 0 },
];

const BADGES = [
  { name: 'Early Bird', icon: '🐣', description: 'Joined in the first season' },
  { name: 'Quadrex Champion', icon: '🏆', description: 'Won 100 Quadrex matches' },
  { name: 'Chatterbox', icon: '💬', description: 'Sent 1,000 messages' },
  { name: 'Founder', icon: '⭐', description: 'Founded a group' },
];

const GROUPS = [
  { slug: 'quadrex_club', name: 'Quadrex Club', owner: 'ann', private: false, members: ['bob', 'cleo', 'dmitri', 'esme', 'felix'], channels: ['general', 'strategy'] },
  { slug: 'night_owls', name: 'Night Owls', owner: 'bob', private: false, members: ['ann', 'gwen'], channels: ['lounge'] },
  { slug: 'pixel_art', name: 'Pixel Art', owner: 'cleo', private: false, members: ['esme', 'hugo', 'felix', 'gwen'], channels: ['showcase', 'feedback'] },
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

export function isEmpty(platform: Platform): boolean {
  return Number(platform.db.get<{ n: bigint }>('SELECT count(*) AS n FROM users')!.n) === 0;
}

/** Fills an empty database with the demo world; does nothing when it already holds users. */
export function seed(platform: Platform): boolean {
  if (!isEmpty(platform)) return false;
  const db = platform.db;
  const now = platform.clock.now();
  let sequence = 1;
  const fixedId = (ms: number) => idAt(ms, sequence++);
  const users = new Map<string, bigint>();

  db.transaction(() => {
    DEMO_PEOPLE.forEach((p, i) => {
      const joined = WORLD_START + i * 24 * HOUR;
      const id = fixedId(joined);
      users.set(p.username, id);
      db.run(
        `INSERT INTO users (id, type, username, slug, email, name, bio, profile_picture, name_color, name_color2,
           name_gradient_direction, name_effect, points, staff, verified, demo, joined, last_super, created)
         VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)`,
        id, p.type ?? 'user', p.username, p.username.toLowerCase(), p.email === false ? null : `${p.username}@demo.test`,
        p.name, p.bio ?? null, `avatar-${p.username}`, p.color, p.color2 ?? null, p.color2 ? 'to right' : null, p.effect ?? null,
        p.points, p.staff ? 1 : 0, p.staff ? 1 : 0, p.demo === false ? 0 : 1, joined, joined, joined,
      );
      db.run("INSERT INTO user_roles (user, role) VALUES (?, 'user')", id);
      if (p.staff) db.run("INSERT INTO user_roles (user, role) VALUES (?, 'staff')", id);
      db.run('INSERT INTO preferences (user, created) VALUES (?, ?)', id, joined);
    });
    const u = (name: string) => users.get(name)!;

    const badges = BADGES.map((b, i) => {
      const at = WORLD_START + i * HOUR;
      const id = fixedId(at);
      db.run('INSERT INTO badges (id, name, icon, description, created) VALUES (?, ?, ?, ?, ?)', id, b.name, b.icon, b.description, at);
      return id;
    });
    const grants: [string, number[]][] = [['ann', [0, 1, 3]], ['bob', [0]], ['cleo', [0, 2, 3]], ['hugo', [0, 3]], ['esme', [2]]];
    for (const [name, list] of grants) {
      for (const b of list) db.run('INSERT INTO user_badges (user, badge, granted) VALUES (?, ?, ?)', u(name), badges[b], WORLD_START + 40 * 24 * HOUR);
      db.run('UPDATE users SET favorite_badges = ? WHERE id = ?', JSON.stringify(list.slice(0, 2).map((b) => String(badges[b]))), u(name));
    }

    const follows: [string, string][] = [['ann', 'bob'], ['ann', 'cleo'], ['ann', 'hugo'], ['bob', 'ann'], ['cleo', 'ann'], ['esme', 'ann'], ['felix', 'cleo'], ['gwen', 'bob']];
    for (const [a, b] of follows) db.run('INSERT INTO follows (follower, followee, created) VALUES (?, ?, ?)', u(a), u(b), WORLD_START + 50 * 24 * HOUR);
    for (const [a, b] of [['ann', 'bob'], ['ann', 'cleo'], ['bob', 'cleo']] as const) {
      const [low, high] = u(a) < u(b) ? [u(a), u(b)] : [u(b), u(a)];
      db.run('INSERT INTO friendships (low, high, created) VALUES (?, ?, ?)', low, high, WORLD_START + 50 * 24 * HOUR);
    }

    GAMES.forEach((g, i) => {
      const at = WORLD_START + i * MINUTE;
      db.run('INSERT INTO games (id, slug, title, description, status, created) VALUES (?, ?, ?, ?, ?, ?)', fixedId(at), g.slug, g.title, g.description, g.status, at);
    });

    const channels = new Map<string, bigint>();
    GROUPS.forEach((g, i) => {
      const at = WORLD_START + 20 * 24 * HOUR + i * HOUR;
      const id = fixedId(at);
      db.run(
        'INSERT INTO groups (id, slug, lower_slug, name, creator, owner, private, created) VALUES (?, ?, ?, ?, ?, ?, ?, ?)',
        id, g.slug, g.slug.toLowerCase(), g.name, u(g.owner), u(g.owner), g.private ? 1 : 0, at,
      );
      db.run(
        'INSERT INTO group_memberships (group_id, user, permissions, created) VALUES (?, ?, ?, ?)',
        id, u(g.owner), JSON.stringify(['read', 'write', 'manage_content', 'manage_users', 'manage_mods']), at,
      );
      g.members.forEach((m, k) => db.run('INSERT INTO group_memberships (group_id, user, created) VALUES (?, ?, ?)', id, u(m), at + (k + 1) * HOUR));
      g.channels.forEach((name, k) => {
        const chatId = fixedId(at + k * MINUTE);
        db.run("INSERT INTO chats (id, type, name, creator, group_id, created, updated) VALUES (?, 'group', ?, ?, ?, ?, ?)", chatId, name, u(g.owner), id, at, at);
        channels.set(`${g.slug}/${name}`, chatId);
      });
    });

    // History: each conversation ends at a different age so the lists have an order.
    const insertMessage = (chatId: bigint, author: bigint, content: string, at: number): bigint => {
      const id = fixedId(at);
      db.run('INSERT INTO chat_messages (id, chat, author, content, created) VALUES (?, ?, ?, ?, ?)', id, chatId, author, content, at);
      db.run('UPDATE chats SET last_message_at = ?, last_message_preview = ?, updated = ? WHERE id = ?', at, previewOf(content), at, chatId);
      return id;
    };
    const dmIds = new Map<string, bigint>();
    DIRECT_CHATS.forEach((c, i) => {
      const [a, b] = c.between.map(u);
      const end = now - (i * 3 + 1) * HOUR;
      const start = end - c.lines.length * 7 * MINUTE;
      const chatId = fixedId(start - HOUR);
      const [low, high] = a < b ? [a, b] : [b, a];
      db.run("INSERT INTO chats (id, type, creator, dm_key, created, updated) VALUES (?, 'dm', ?, ?, ?, ?)", chatId, a, `${low}:${high}`, start - HOUR, start - HOUR);
      db.run('INSERT INTO chat_members (chat, user, joined) VALUES (?, ?, ?), (?, ?, ?)', chatId, a, start - HOUR, chatId, b, start - HOUR);
      dmIds.set(c.between.join('/'), chatId);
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
      const chatId = channels.get(key)!;
      const start = now - (30 + i * 5) * HOUR;
      lines.forEach(([from, text], k) => insertMessage(chatId, u(from), text, start + k * 11 * MINUTE));
    });

    const bobChat = dmIds.get('ann/bob')!;
    for (const name of ['ann', 'bob', 'cleo', 'dmitri', 'esme']) {
      const list = [
        { title: 'Welcome to QELT!', body: 'Say hi in Quadrex Club and challenge a friend.', category: 'general', ago: 72 * HOUR, read: true },
        { title: 'New follower', body: 'esme started following you.', category: 'follow', ago: 30 * HOUR, read: true, from: 'esme' },
        { title: 'Level up!', body: 'You reached level 7.', category: 'levelUp', ago: 20 * HOUR, points: 1234 },
        { title: 'Achievement unlocked', body: 'First Win: win a Quadrex match.', category: 'achievement', ago: 5 * HOUR, points: 250 },
        { title: 'Someone liked your post', body: 'cleo liked your post.', category: 'like', ago: 3 * HOUR, from: 'cleo' },
        ...(name === 'ann'
          ? [{ title: 'New message', body: 'bob: see you tonight?', category: 'directMessage', ago: HOUR, href: `/messages/${bobChat}`, from: 'bob' }]
          : []),
      ];
      for (const n of list) {
        const posted = now - n.ago;
        const icon = imageUrl(platform, `avatar-${'from' in n && n.from ? n.from : 'qelt'}`);
        db.run(
          `INSERT INTO notifications (id, user, title, body, icon, href, category, points, posted, read)
           VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)`,
          fixedId(posted), u(name), n.title, n.body, icon, 'href' in n ? n.href : null, n.category,
          'points' in n ? n.points : null, posted, 'read' in n && n.read ? posted + MINUTE : null,
        );
      }
    }
  });
  platform.log(`[seed] demo world created: ${users.size} users, ${GROUPS.length} groups, ${DIRECT_CHATS.length} direct chats`);
  return true;
}

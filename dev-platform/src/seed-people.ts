import type { Look } from './avatars.ts';
import type { SeedWorld } from './seed.ts';

/** The people of the demo world, their badges and how they know each other. */
const DAY = 86_400_000;
const HOUR = 3_600_000;

export interface Person {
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
  status?: string;
  pronouns?: string;
  look: Look;
}

const robot = (antenna: string): Look => ({ kind: 'robot', skin: 'ced4da', hair: antenna, hairStyle: 'buzz' });

export const DEMO_PEOPLE: readonly Person[] = [
  {
    username: 'ann', name: 'Ann Avery', color: 'ff6b6b', points: 15_230, bio: 'Quadrex addict. Pixel tinkerer.', pronouns: 'she/her',
    look: { skin: 'f1c27d', hair: '5b3a29', hairStyle: 'ponytail' },
  },
  { username: 'bob', name: 'Bob Marsh', color: '4dabf7', points: 8_420, bio: 'Night owl.', status: 'up past midnight', look: { skin: 'e0ac69', hair: '2b2b2b', hairStyle: 'short', beard: true } },
  {
    username: 'cleo', name: 'Cleo Park', color: '51cf66', color2: 'cc5de8', effect: 'shimmer', points: 22_010, bio: 'Draws things, one pixel at a time.',
    look: { skin: 'c68642', hair: 'ae3ec9', hairStyle: 'bob', glasses: true },
  },
  { username: 'dmitri', name: 'Dmitri Volkov', color: 'fcc419', points: 3_105, look: { skin: 'ffdbac', hair: 'c99a3c', hairStyle: 'buzz', beard: true } },
  { username: 'esme', name: 'Esme Laurent', color: 'f783ac', effect: 'glow', points: 12_900, bio: 'Replays, replays, replays.', look: { skin: 'f1c27d', hair: 'a0522d', hairStyle: 'long' } },
  { username: 'felix', name: 'Felix Ward', color: '20c997', points: 640, bio: 'New here. Be gentle.', look: { skin: '8d5524', hair: '1b1b1b', hairStyle: 'curly' } },
  { username: 'gwen', name: 'Gwen Harper', color: '845ef7', points: 5_555, look: { skin: 'ffdbac', hair: 'e8590c', hairStyle: 'curly', glasses: true } },
  {
    username: 'hugo', name: 'Hugo Stein', color: 'ff922b', staff: true, points: 31_337, bio: 'Keeps the lights on.',
    look: { skin: 'e0ac69', hair: '868e96', hairStyle: 'short', glasses: true, beard: true },
  },
  { username: 'ivy', name: 'Ivy Okafor', color: '12b886', points: 9_870, bio: 'Sunsets and speedruns.', look: { skin: '8d5524', hair: '212529', hairStyle: 'bun' } },
  { username: 'jonas', name: 'Jonas Berg', color: 'fab005', points: 2_210, bio: 'Plays Quadrex on the bus.', look: { skin: 'ffdbac', hair: 'f6d365', hairStyle: 'mohawk' } },
  { username: 'kai', name: 'Kai Tanaka', color: '3bc9db', points: 7_040, bio: 'Film photography, bad puns.', pronouns: 'they/them', look: { skin: 'e0ac69', hair: '343a40', hairStyle: 'short', glasses: true } },
  { username: 'lena', name: 'Lena Novak', color: 'e64980', points: 4_480, bio: 'Trail runner. Board game hoarder.', look: { skin: 'f1c27d', hair: '7048e8', hairStyle: 'long' } },
  { username: 'qeltNoviceQuadrexBot', name: 'Novice Nelly', color: '94d82d', type: 'bot', email: false, demo: false, points: 0, look: robot('94d82d') },
  { username: 'qeltEasyQuadrexBot', name: 'Easy Al', color: '74c0fc', type: 'bot', email: false, demo: false, points: 0, look: robot('74c0fc') },
  { username: 'qeltMediumQuadrexBot', name: 'Medium Maddy', color: 'ffa94d', type: 'bot', email: false, demo: false, points: 0, look: robot('ffa94d') },
  { username: 'qeltHardQuadrexBot', name: 'Hard Albert', color: 'e03131', type: 'bot', email: false, demo: false, points: 0, look: robot('e03131') },
  { username: 'qeltGuest', name: 'Guest', color: 'adb5bd', email: false, demo: false, points: 0, look: { kind: 'guest', skin: 'adb5bd', hair: '868e96', hairStyle: 'buzz' } },
];

const BADGES = [
  { name: 'Early Bird', icon: '🐣', description: 'Joined in the first season' },
  { name: 'Quadrex Champion', icon: '🏆', description: 'Won 100 Quadrex matches' },
  { name: 'Chatterbox', icon: '💬', description: 'Sent 1,000 messages' },
  { name: 'Founder', icon: '⭐', description: 'Founded a group' },
  { name: 'Shutterbug', icon: '📷', description: 'Posted 50 pictures' },
];

/** Badge indexes per person; the first two are their favourites. */
const GRANTS: [string, number[]][] = [
  ['ann', [0, 1, 3]], ['bob', [0]], ['cleo', [0, 2, 3, 4]], ['hugo', [0, 3]], ['esme', [2]], ['ivy', [4, 0]], ['kai', [4]], ['lena', [1]],
];

/** Who follows whom (follower first). */
const FOLLOWS: [string, string][] = [
  ['ann', 'bob'], ['ann', 'cleo'], ['ann', 'hugo'], ['ann', 'ivy'], ['bob', 'ann'], ['bob', 'kai'], ['cleo', 'ann'], ['cleo', 'ivy'],
  ['dmitri', 'ann'], ['esme', 'ann'], ['esme', 'cleo'], ['felix', 'cleo'], ['felix', 'ann'], ['gwen', 'bob'], ['gwen', 'cleo'],
  ['hugo', 'ann'], ['ivy', 'cleo'], ['ivy', 'kai'], ['jonas', 'ann'], ['jonas', 'lena'], ['kai', 'ivy'], ['kai', 'bob'],
  ['lena', 'jonas'], ['lena', 'esme'],
];

const FRIENDS: [string, string][] = [['ann', 'bob'], ['ann', 'cleo'], ['bob', 'cleo'], ['cleo', 'ivy'], ['ivy', 'kai'], ['jonas', 'lena'], ['esme', 'lena']];

/** Open friendship offers (requester first): ann has one waiting for her and one she sent. */
const FRIEND_REQUESTS: [string, string][] = [['dmitri', 'ann'], ['ann', 'esme'], ['felix', 'cleo'], ['kai', 'bob']];

export function seedPeople(world: SeedWorld, start: number): void {
  const { db } = world;
  DEMO_PEOPLE.forEach((p, i) => {
    const joined = start + i * DAY;
    const id = world.id(joined);
    world.users.set(p.username, id);
    db.run(
      `INSERT INTO users (id, type, username, slug, email, name, bio, status, pronouns, profile_picture, name_color, name_color2,
         name_gradient_direction, name_effect, points, staff, verified, demo, joined, last_super, created)
       VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)`,
      id, p.type ?? 'user', p.username, p.username.toLowerCase(), p.email === false ? null : `${p.username}@demo.test`,
      p.name, p.bio ?? null, p.status ?? null, p.pronouns ?? null, `avatar-${p.username}`, p.color, p.color2 ?? null,
      p.color2 ? 'to right' : null, p.effect ?? null, p.points, p.staff ? 1 : 0, p.staff ? 1 : 0, p.demo === false ? 0 : 1, joined, joined, joined,
    );
    db.run("INSERT INTO user_roles (user, role) VALUES (?, 'user')", id);
    if (p.staff) db.run("INSERT INTO user_roles (user, role) VALUES (?, 'staff')", id);
    db.run('INSERT INTO preferences (user, created) VALUES (?, ?)', id, joined);
  });
  const u = world.user;

  const badges = BADGES.map((b, i) => {
    const at = start + i * HOUR;
    const id = world.id(at);
    db.run('INSERT INTO badges (id, name, icon, description, created) VALUES (?, ?, ?, ?, ?)', id, b.name, b.icon, b.description, at);
    return id;
  });
  for (const [name, list] of GRANTS) {
    for (const b of list) db.run('INSERT INTO user_badges (user, badge, granted) VALUES (?, ?, ?)', u(name), badges[b], start + 40 * DAY);
    db.run('UPDATE users SET favorite_badges = ? WHERE id = ?', JSON.stringify(list.slice(0, 2).map((b) => String(badges[b]))), u(name));
  }

  const met = start + 50 * DAY;
  FOLLOWS.forEach(([a, b], i) => db.run('INSERT INTO follows (follower, followee, created) VALUES (?, ?, ?)', u(a), u(b), met + i * HOUR));
  FRIENDS.forEach(([a, b], i) => {
    const [low, high] = u(a) < u(b) ? [u(a), u(b)] : [u(b), u(a)];
    db.run('INSERT INTO friendships (low, high, created) VALUES (?, ?, ?)', low, high, met + i * HOUR);
  });
  FRIEND_REQUESTS.forEach(([from, to], i) => {
    const at = world.now - (i + 1) * 26 * HOUR;
    db.run('INSERT INTO friend_requests (id, requester, target, created) VALUES (?, ?, ?, ?)', world.id(at), u(from), u(to), at);
  });
}

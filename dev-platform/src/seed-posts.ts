import { encodeBase58 } from '../../web-ui/shared/base58.ts';
import { sceneSize, type SceneKind } from './scenes.ts';
import type { SeedWorld } from './seed.ts';
import { DEMO_VIDEOS } from './videos.ts';

/**
 * Posts of the demo world with their pictures, videos and reactions. A picture is a file whose host
 * id names a generated scene ("scene-sunset-1"); `/img` paints it on request. A video is a file on
 * the video host whose host id is its playback id; `/video` makes it on request. Seeding stays quick.
 */
const HOUR = 3_600_000;

interface SeedPost {
  /** Name other posts use to reply to or echo this one. */
  key?: string;
  author: string;
  group?: string;
  title?: string;
  body?: string;
  images?: `${SceneKind}-${number}`[];
  /** Playback ids of demo videos. */
  videos?: string[];
  replyTo?: string;
  echoing?: string;
  hoursAgo: number;
  /** How many people gave it a thumbs-up and how many a heart. */
  likes?: number;
  loves?: number;
}

const POSTS: SeedPost[] = [
  { key: 'sprites', author: 'cleo', group: 'pixel_art', title: 'New sprite sheet', body: 'Twelve frames of a very determined slime. The mushroom is a bonus.', images: ['sprite-1', 'sprite-2'], hoursAgo: 230, likes: 9, loves: 4 },
  { key: 'ridge', author: 'ivy', body: 'Sunset from the ridge tonight. No filter, I promise.', images: ['sunset-1'], hoursAgo: 200, likes: 7, loves: 3 },
  { key: 'puzzle', author: 'ann', group: 'quadrex_club', title: 'Weekly puzzle #12', body: 'Yellow to move and win in three drops. Answers in the replies!', images: ['board-1'], hoursAgo: 180, likes: 8, loves: 1 },
  { author: 'bob', group: 'night_owls', body: '3 a.m. and the city is still humming.', images: ['night-1'], hoursAgo: 170, likes: 5 },
  { key: 'lake', author: 'kai', body: 'Shot a whole roll on the lake walk. Here are my two favourites.', images: ['lake-1', 'forest-1'], hoursAgo: 150, likes: 6, loves: 2 },
  { author: 'jonas', body: 'Beat Medium Maddy for the first time, on the bus home 🎉', hoursAgo: 140, likes: 10 },
  { key: 'answer', author: 'lena', group: 'quadrex_club', body: 'Drop the left column first, then the corner. Right?', replyTo: 'puzzle', hoursAgo: 130, likes: 2 },
  { author: 'ann', group: 'quadrex_club', body: 'Close! The corner comes second, or the bottom row takes your piece with it.', replyTo: 'answer', hoursAgo: 128, likes: 3 },
  { key: 'replay', author: 'esme', group: 'quadrex_club', body: 'My best match this season. Watch the last three moves.', images: ['board-2'], hoursAgo: 110, likes: 6, loves: 2 },
  { author: 'hugo', title: 'Maintenance window', body: 'Short maintenance on Thursday at 06:00 UTC. Chats stay up; feeds may blink for a minute.', hoursAgo: 100, likes: 4 },
  { author: 'felix', body: 'First post! Hi everyone 👋', hoursAgo: 96, likes: 11, loves: 1 },
  { author: 'gwen', group: 'pixel_art', body: 'Tried the 16-colour palette challenge. Feedback welcome, be kind.', images: ['sprite-3'], hoursAgo: 80, likes: 5 },
  { author: 'dmitri', echoing: 'puzzle', hoursAgo: 76, likes: 1 },
  { author: 'cleo', title: 'Colour study', body: 'Three dusk gradients, one afternoon.', images: ['shapes-1', 'shapes-2', 'sunset-2'], hoursAgo: 60, likes: 8, loves: 5 },
  { author: 'ivy', group: 'night_owls', body: 'The moon was enormous tonight.', images: ['night-2'], hoursAgo: 50, likes: 6 },
  { author: 'kai', body: 'That orange! Which ridge is this?', replyTo: 'ridge', hoursAgo: 45, likes: 1 },
  { author: 'kai', body: 'Filmed the fractal screensaver on my old monitor. Hypnotic.', videos: ['demo-mandelbrot'], hoursAgo: 36, likes: 5, loves: 1 },
  { key: 'tournament', author: 'ann', group: 'quadrex_club', body: 'Anyone up for a tournament next weekend? Sign-ups in g/quadrex_club #quadrex', hoursAgo: 30, likes: 9, loves: 2 },
  { author: 'bob', body: 'Coffee count today: 4. Matches won: also 4. Coincidence?', hoursAgo: 20, likes: 7 },
  { author: 'cleo', group: 'pixel_art', body: 'Game of Life, in our palette 🟩', videos: ['demo-life'], hoursAgo: 16, likes: 6, loves: 2 },
  { author: 'lena', body: 'Trail run before sunrise. Legs: gone. View: worth it.', images: ['forest-2'], hoursAgo: 12, likes: 4, loves: 1 },
  { author: 'jonas', group: 'quadrex_club', body: "I'm in! @ann put me down for the early bracket.", replyTo: 'tournament', hoursAgo: 6, likes: 2 },
  { author: 'hugo', title: 'Test card', body: 'Checking the new video pipeline. If you see colour bars, it works.', videos: ['demo-testcard'], hoursAgo: 8, likes: 2 },
  { author: 'esme', body: 'Full replay with commentary: https://example.com/replays/4412', hoursAgo: 4, likes: 3 },
  { author: 'hugo', group: 'staff_room', body: 'Reminder: moderation queue review at 15:00.', hoursAgo: 3 },
];

/** Who reacts, in turn; the author is skipped. */
const AUDIENCE = ['ann', 'bob', 'cleo', 'dmitri', 'esme', 'felix', 'gwen', 'hugo', 'ivy', 'jonas', 'kai', 'lena'];

const LOVE = '💖';
const LIKE = '👍';
/** Reaction weights of the heart counter: thumbs-up 1, every other accepted reaction 5. */
const WEIGHT: Record<string, number> = { [LIKE]: 1, [LOVE]: 5 };

export function postPath(id: bigint): string {
  return `/t/${encodeBase58(id)}`;
}

export function seedPosts(world: SeedWorld): void {
  const { db } = world;
  const ids = new Map<string, bigint>();
  const counted = new Map<string, { replies: number; echoes: number }>();

  POSTS.forEach((p, index) => {
    const at = world.now - p.hoursAgo * HOUR;
    const id = world.id(at);
    if (p.key) ids.set(p.key, id);
    const author = world.user(p.author);
    const parent = (key: string | undefined) => {
      if (key === undefined) return null;
      const found = ids.get(key);
      if (found === undefined) throw new Error(`post ${key} must come before the posts that point at it`);
      return found;
    };
    const replyTo = parent(p.replyTo);
    const echoing = parent(p.echoing);
    for (const [key, field] of [[p.replyTo, 'replies'], [p.echoing, 'echoes']] as const) {
      if (key === undefined) continue;
      const c = counted.get(key) ?? { replies: 0, echoes: 0 };
      c[field] += 1;
      counted.set(key, c);
    }

    const attachments = (p.images ?? []).map((scene, k) => {
      const fileId = world.id(at - (k + 1) * 1000);
      const [width, height] = sceneSize(scene);
      db.run(
        `INSERT INTO files (id, type, supertype, host, host_id, width, height, creator, post, created)
         VALUES (?, 'image/png', 'image', 'images', ?, ?, ?, ?, ?, ?)`,
        fileId, `scene-${scene}`, width, height, author, id, at - (k + 1) * 1000,
      );
      return String(fileId);
    });
    for (const playbackId of p.videos ?? []) {
      const video = DEMO_VIDEOS.find((v) => v.playbackId === playbackId);
      if (!video) throw new Error(`no demo video ${playbackId}`);
      const made = at - (attachments.length + 1) * 1000;
      const fileId = world.id(made);
      db.run(
        `INSERT INTO files (id, type, supertype, host, host_id, width, height, duration, creator, post, created)
         VALUES (?, 'video/mp4', 'video', 'video', ?, ?, ?, ?, ?, ?, ?)`,
        fileId, playbackId, video.width, video.height, video.seconds, author, id, made,
      );
      attachments.push(String(fileId));
    }

    const reactors = AUDIENCE.filter((name) => name !== p.author);
    const turn = (index * 5) % reactors.length;
    const rotated = [...reactors.slice(turn), ...reactors.slice(0, turn)];
    const reactions = [
      ...rotated.slice(0, p.likes ?? 0).map((name) => [name, LIKE] as const),
      ...rotated.slice(p.likes ?? 0, (p.likes ?? 0) + (p.loves ?? 0)).map((name) => [name, LOVE] as const),
    ];
    const score = reactions.reduce((sum, [, type]) => sum + WEIGHT[type], 0);
    const views = 20 + ((index * 37) % 90) + reactions.length * 6;
    db.run(
      `INSERT INTO posts (id, author, title, body, group_id, reply_to, echoing, attachments, likes, loves, views, score, publish, created)
       VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)`,
      id, author, p.title ?? null, p.body ?? null, p.group ? world.group(p.group) : null, replyTo, echoing, JSON.stringify(attachments),
      p.likes ?? 0, p.loves ?? 0, views, score, at, at,
    );
    reactions.forEach(([name, type], k) => {
      db.run('INSERT INTO post_reactions (post, user, type, created) VALUES (?, ?, ?, ?)', id, world.user(name), type, at + (k + 1) * 7 * 60_000);
    });
    db.run('UPDATE users SET post_count = post_count + 1 WHERE id = ?', author);
  });

  for (const [key, c] of counted) db.run('UPDATE posts SET replies = ?, echoes = ? WHERE id = ?', c.replies, c.echoes, ids.get(key));
}

/** Address of one of a person's posts (the `nth` oldest), for notifications that point at it. */
export function postLink(world: SeedWorld, authorName: string, nth = 0): string | undefined {
  const row = world.db.get<{ id: bigint }>('SELECT id FROM posts WHERE author = ? ORDER BY id LIMIT 1 OFFSET ?', world.user(authorName), nth);
  return row ? postPath(row.id) : undefined;
}

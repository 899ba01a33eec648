import type { SeedWorld } from './seed.ts';
import { sceneSize } from './scenes.ts';
import { DEMO_VIDEOS } from './videos.ts';

/**
 * Posts a well-behaved server would never send, for testing that the feed survives them: a hundred
 * pictures, a body and a title far over their limits (with markup that must not run or show raw),
 * attachment kinds this client does not know, a file that is not there, and a video whose segments
 * go missing halfway. Seeded only with `SEED_BAD_INPUT` (see config.ts), a little newer than the
 * demo posts so they lead the Hot feed.
 */
const HOUR = 3_600_000;
const KINDS = ['sunset', 'night', 'lake', 'forest', 'board', 'sprite', 'shapes'];
export const BAD_BODY_LENGTH = 20_000;

/** A 20 000-character body: prose, mentions, links, emoji, markup that must stay inert, and one endless word. */
export function badBody(): string {
  const paragraph =
    'Week notes from @ann and u/bob in g/quadrex_club #longread :tada: — see www.example.com:8080/notes and https://example.org/a?b=c. ' +
    '<b>bold</b> <script>window.badInputRan = true</script><img src="x" onerror="window.badInputRan = true"><iframe src="https://example.com"></iframe>' +
    '<a href="javascript:window.badInputRan = true">click</a> &lt;not a tag&gt; 🧪\n\n';
  const word = 'unbroken'.repeat(400);
  let body = `${word}\n\n`;
  while (body.length < BAD_BODY_LENGTH) body += paragraph;
  return body.slice(0, BAD_BODY_LENGTH);
}

export function seedBadInput(world: SeedWorld): void {
  const { db } = world;
  const author = world.user('gwen');
  let at = world.now - HOUR;

  const file = (type: string, supertype: string, host: string, hostId: string | null, width: number | null, height: number | null, post: bigint, duration: number | null = null) => {
    at -= 1000;
    const id = world.id(at);
    db.run(
      `INSERT INTO files (id, type, supertype, host, host_id, width, height, duration, creator, post, created)
       VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)`,
      id, type, supertype, host, hostId, width, height, duration, author, post, at,
    );
    return String(id);
  };
  const publish = (id: bigint, fields: { title?: string; body?: string; attachments: string[] }, minutesAgo: number) => {
    const when = world.now - minutesAgo * 60_000;
    db.run(
      `INSERT INTO posts (id, author, title, body, attachments, publish, created) VALUES (?, ?, ?, ?, ?, ?, ?)`,
      id, author, fields.title ?? null, fields.body ?? null, JSON.stringify(fields.attachments), when, when,
    );
    db.run('UPDATE users SET post_count = post_count + 1 WHERE id = ?', author);
  };

  const hundred = world.id(world.now - 4 * 60_000);
  const pictures = Array.from({ length: 100 }, (_, i) => {
    const scene = `${KINDS[i % KINDS.length]}-${500 + i}`;
    const [w, h] = sceneSize(scene);
    return file('image/png', 'image', 'images', `scene-${scene}`, w, h, hundred);
  });
  publish(hundred, { body: 'A hundred pictures from the archive, all at once.', attachments: pictures }, 4);

  publish(world.id(world.now - 3 * 60_000), { title: 'Very long title '.repeat(20).trim(), body: badBody(), attachments: [] }, 3);

  const odd = world.id(world.now - 2 * 60_000);
  publish(odd, {
    body: 'Attachments of every strange kind.',
    attachments: [
      file('audio/ogg', 'audio', 'media', 'sound-1', null, null, odd, 12),
      file('application/pdf', 'document', 'media', 'doc-1', null, null, odd),
      file('model/gltf+json', 'hologram', 'media', null, null, null, odd),
      // A video the video host never processed: no playback id.
      file('video/mp4', 'video', 'video', null, 640, 360, odd),
      // A file id nobody sends a record for.
      String(world.id(world.now - 2 * 60_000 + 1)),
    ],
  }, 2);

  const broken = DEMO_VIDEOS.find((v) => v.missingFrom !== undefined)!;
  const clip = world.id(world.now - 60_000);
  publish(clip, {
    body: 'This one breaks off halfway.',
    attachments: [file('video/mp4', 'video', 'video', broken.playbackId, broken.width, broken.height, clip, broken.seconds)],
  }, 1);
}

import { execFileSync } from 'node:child_process';
import { request } from 'node:http';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { RunningPlatform } from '../src/app.ts';
import { encodePng } from '../src/images.ts';
import { openStream, post, sessionFor, start } from './helpers.ts';

let p: RunningPlatform;
let ann: string;
let bob: string;
let scratch: string;

const call = (path: string, body: unknown, session?: string) => post(p.url, path, body, session);

function png(width: number, height: number): Buffer {
  const pixels = new Uint8Array(width * height * 3);
  for (let i = 0; i < pixels.length; i++) pixels[i] = (i * 7) % 251;
  return encodePng(width, height, pixels);
}

/** Width and height from a PNG's header. */
function pngSize(bytes: Buffer): [number, number] {
  return [bytes.readUInt32BE(16), bytes.readUInt32BE(20)];
}

async function authorize(session: string): Promise<{ id: bigint; url: string }> {
  const reply = await call('/authorize-image-upload', { reason: 'PostAttachment' }, session);
  expect(reply.status, reply.text).toBe(200);
  return reply.value as { id: bigint; url: string };
}

function uploadForm(url: string, bytes: Uint8Array | undefined, name = 'picture.png', type = 'image/png'): Promise<Response> {
  const form = new FormData();
  if (bytes) form.set('file', new Blob([bytes], { type }), name);
  else form.set('other', 'x');
  return fetch(url, { method: 'POST', body: form });
}

let hasFfmpeg = true;
try {
  execFileSync('ffmpeg', ['-version'], { stdio: 'ignore' });
} catch {
  hasFfmpeg = false;
}

beforeAll(async () => {
  p = await start();
  ann = sessionFor(p, 'ann');
  bob = sessionFor(p, 'bob');
  scratch = mkdtempSync(join(tmpdir(), 'qelt-upload-test-'));
});
afterAll(() => {
  rmSync(scratch, { recursive: true, force: true });
  return p.close();
});

describe.skipIf(!hasFfmpeg)('the image host', () => {
  it('stores a checked image, reports it ready after the confirmation and serves its variants', async () => {
    const slot = await authorize(ann);
    const waiting = await openStream(p.url, '/await-file', ann, slot.id);
    await waiting.next((m) => m.authenticated, 'acknowledgement');

    const reply = await uploadForm(slot.url, png(600, 300));
    expect(reply.status, await reply.clone().text()).toBe(200);
    expect(((await reply.json()) as { success: boolean }).success).toBe(true);
    // Stored but not confirmed: nothing reported, nothing served yet.
    expect(waiting.messages.filter((m) => m.id !== undefined)).toEqual([]);
    expect((await fetch(`${p.url}/img/dev/${slot.id}/thumbnail`)).headers.get('content-type')).toBe('image/png');
    expect(pngSize(Buffer.from(await (await fetch(`${p.url}/img/dev/${slot.id}/thumbnail`)).arrayBuffer()))).not.toEqual([480, 240]);

    expect((await call('/confirm-image-upload', slot.id, ann)).status).toBe(200);
    const file = await waiting.next((m) => m.id === slot.id, 'file record');
    expect(file).toMatchObject({ status: 'ready', supertype: 'image', type: 'image/png', width: 600, height: 300, creator: p.platform.userIdByUsername('ann') });

    // Fitted into each variant's width, never enlarged; avatars are squares.
    for (const [variant, size] of [['thumbnail', [480, 240]], ['morwenprofile', [600, 300]], ['public', [600, 300]], ['avatar', [64, 64]]] as const) {
      const res = await fetch(`${p.url}/img/dev/${slot.id}/${variant}`);
      expect(res.headers.get('content-type'), variant).toBe('image/png');
      expect(pngSize(Buffer.from(await res.arrayBuffer())), variant).toEqual(size);
    }
  });

  it.each([
    ['text claiming to be a PNG', Buffer.from('this is not a picture at all'), 415, 'not a PNG'],
    ['PNG signature over garbage', Buffer.concat([png(2, 2).subarray(0, 8), Buffer.alloc(64, 7)]), 415, 'could not be read'],
    ['an empty file', Buffer.alloc(0), 400, 'empty'],
    ['a file over 10 MB', Buffer.concat([png(2, 2), Buffer.alloc(10 * 1024 * 1024)]), 413, '10 MB'],
    ['a form without a file part', undefined, 400, 'part named "file"'],
  ])('refuses %s and keeps the address usable', async (_what, bytes, status, text) => {
    const slot = await authorize(ann);
    const reply = await uploadForm(slot.url, bytes);
    expect(reply.status).toBe(status);
    expect(await reply.text()).toContain(text);
    expect((await call('/confirm-image-upload', slot.id, ann)).status).toBe(409);
    // The refusal spent nothing: a real picture still goes to the same address.
    expect((await uploadForm(slot.url, png(8, 8))).status).toBe(200);
  });

  it('spends an address on its first upload, lets it expire, and keeps files to their owner', async () => {
    const used = await authorize(ann);
    expect((await uploadForm(used.url, png(8, 8))).status).toBe(200);
    const again = await uploadForm(used.url, png(8, 8));
    expect([again.status, await again.text()]).toEqual([410, 'This upload address was already used']);

    const old = await authorize(ann);
    p.platform.clock.advance(31 * 60_000);
    const late = await uploadForm(old.url, png(8, 8));
    expect([late.status, await late.text()]).toEqual([410, 'This upload address has expired']);
    expect((await uploadForm(`${p.url}/upload/image/${'x'.repeat(32)}`, png(8, 8))).status).toBe(404);

    // bob can neither confirm nor wait on ann's file.
    expect((await call('/confirm-image-upload', used.id, bob)).status).toBe(404);
    const watching = await openStream(p.url, '/await-file', bob, used.id);
    expect(await watching.closed()).toEqual({ code: 1008, reason: 'File not found' });
    expect((await call('/confirm-image-upload', used.id, ann)).status).toBe(200);
  });
});

function video(name: string, seconds: number): Buffer {
  const path = join(scratch, name);
  execFileSync('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc2=size=160x120:rate=10', '-t', String(seconds),
    '-c:v', 'libx264', '-pix_fmt', 'yuv420p', path]);
  return readFileSync(path);
}

async function put(url: string, range: string, body?: Uint8Array): Promise<Response> {
  return fetch(url, { method: 'PUT', headers: { 'Content-Range': range }, body: body ?? new Uint8Array(0) });
}

/** Sends the first `sent` bytes of a piece and then drops the connection, as a lost network would. */
function dropMidPiece(url: string, range: string, bytes: Uint8Array, sent: number): Promise<void> {
  return new Promise((resolve) => {
    const req = request(url, { method: 'PUT', headers: { 'Content-Range': range, 'Content-Length': bytes.length } });
    req.on('error', () => resolve());
    req.write(bytes.subarray(0, sent), () => setTimeout(() => {
      req.destroy();
      setTimeout(resolve, 200);
    }, 200));
  });
}

async function draft(session: string, attachments: { filename: string; type: string; size: number }[], body?: string): Promise<any> {
  const reply = await call('/draft-post', { body, attachments }, session);
  expect(reply.status, reply.text).toBe(200);
  return reply.value;
}

describe.skipIf(!hasFfmpeg)('the video host', () => {
  it('takes a video in pieces, goes on after a dropped connection from the bytes it holds, and processes it', async () => {
    const bytes = video('short.mp4', 2);
    const total = bytes.length;
    const { packs } = await draft(ann, [{ filename: 'short.mp4', type: 'video/mp4', size: total }]);
    const { id, uploadURL } = packs[0];
    const waiting = await openStream(p.url, '/await-file', ann, id);
    const confirm = async (session: string) => {
      const reply = await call('/confirm-video-upload', id, session);
      return [reply.status, reply.text];
    };
    expect(await confirm(ann)).toEqual([409, 'The video has not been uploaded yet']);

    const half = Math.floor(total / 2);
    const first = await put(uploadURL, `bytes 0-${half - 1}/${total}`, bytes.subarray(0, half));
    expect([first.status, first.headers.get('range')]).toEqual([308, `bytes=0-${half - 1}`]);

    await dropMidPiece(uploadURL, `bytes ${half}-${total - 1}/${total}`, bytes.subarray(half), 1000);
    const asked = await put(uploadURL, `bytes */${total}`);
    expect(asked.status).toBe(308);
    const held = Number(/bytes=0-(\d+)/.exec(asked.headers.get('range')!)![1]) + 1;
    expect(held).toBeGreaterThanOrEqual(half);
    expect(held).toBeLessThanOrEqual(half + 1000);

    // A piece beyond the held bytes would leave a hole: the host says where to go on.
    const ahead = await put(uploadURL, `bytes ${held + 10}-${total - 1}/${total}`, bytes.subarray(held + 10));
    expect([ahead.status, ahead.headers.get('range')]).toEqual([308, `bytes=0-${held - 1}`]);

    const last = await put(uploadURL, `bytes ${held}-${total - 1}/${total}`, bytes.subarray(held));
    expect(last.status, await last.clone().text()).toBe(200);
    const file = await waiting.next((m) => m.id === id, 'file record');
    expect(file).toMatchObject({ status: 'ready', supertype: 'video', hostId: `upload-${id}`, width: 160, height: 120 });
    expect(file.duration).toBeGreaterThan(1.5);
    // Confirmed once processed, by its author only.
    expect(await confirm(bob)).toEqual([404, 'File not found']);
    expect(await confirm(ann)).toEqual([200, '']);
    const playlist = await fetch(`${p.url}/video/upload-${id}.m3u8`);
    expect(playlist.status).toBe(200);
    expect(await playlist.text()).toContain(`upload-${id}/seg000.ts`);
    expect((await fetch(`${p.url}/video/upload-${id}/thumbnail.jpg`)).headers.get('content-type')).toBe('image/jpeg');
  }, 60_000);

  it('ends the wait with a clear reason when the upload is not a video', async () => {
    const fake = Buffer.concat([Buffer.from([0, 0, 0, 0x20, 0x66, 0x74, 0x79, 0x70]), Buffer.alloc(4000, 3)]);
    const { packs } = await draft(ann, [{ filename: 'fake.mp4', type: 'video/mp4', size: fake.length }]);
    const waiting = await openStream(p.url, '/await-file', ann, packs[0].id);
    expect((await put(packs[0].uploadURL, `bytes 0-${fake.length - 1}/${fake.length}`, fake)).status).toBe(200);
    expect(await waiting.closed()).toEqual({ code: 1008, reason: 'The file is not a video' });
    const reply = await call('/finalize-post', { id: (await p.platform.db.get<{ post: bigint }>('SELECT post FROM files WHERE id = ?', packs[0].id))!.post }, ann);
    expect([reply.status, reply.text]).toEqual([409, 'Attachment 1 could not be processed']);
    const confirmed = await call('/confirm-video-upload', packs[0].id, ann);
    expect([confirmed.status, confirmed.text]).toEqual([400, 'The file is not a video']);
  });

  it.each([
    ['no Content-Range', undefined, 400],
    ['a range past the end', 'bytes 0-10/10', 400],
    ['a size other than announced', 'bytes 0-9/11', 400],
    ['more than 1 GB', `bytes 0-9/${2 * 1024 * 1024 * 1024}`, 413],
  ])('refuses a piece with %s', async (_what, range, status) => {
    const { packs } = await draft(ann, [{ filename: 'a.mp4', type: 'video/mp4', size: 10 }]);
    const reply = await fetch(packs[0].uploadURL, { method: 'PUT', headers: range ? { 'Content-Range': range } : {}, body: new Uint8Array(10) });
    expect(reply.status).toBe(status);
  });
});

describe('drafts and publishing', () => {
  it('publishes a text post under the draft id, once, and only for its author', async () => {
    const { id, packs } = await draft(ann, [], '<p>Hello from a test</p>');
    expect(packs).toEqual([]);
    expect((await call('/finalize-post', { id }, bob)).status).toBe(404);
    const published = await call('/finalize-post', { id }, ann);
    expect(published.status, published.text).toBe(200);
    expect(published.value).toMatchObject({ id, body: '<p>Hello from a test</p>', author: p.platform.userIdByUsername('ann') });
    // A retry after a lost reply answers the same post instead of a second one.
    expect(((await call('/finalize-post', { id }, ann)).value as any).id).toBe(id);
    const hot = (await call('/list-hot-posts', { page: 1, range: 'year' }, bob)).value as any;
    expect(hot.posts.some((q: any) => q.id === id)).toBe(true);
  });

  it.each([
    ['nothing at all', {}, 'A post needs some text or an attachment'],
    ['only spaces', { body: '   ' }, 'A post needs some text or an attachment'],
    ['a body over 1337 characters', { body: 'x'.repeat(1338) }, 'Posts may be at most 1337 characters long'],
    ['an empty file', { attachments: [{ filename: 'a.png', type: 'image/png', size: 0 }] }, 'a.png is empty'],
    ['a 2 GB video', { attachments: [{ filename: 'big.mp4', type: 'video/mp4', size: 2 * 1024 ** 3 }] }, 'big.mp4 is larger than 1 GB'],
    ['a reply to a missing post', { body: 'hi', replyTo: 123n }, 'The post you reply to no longer exists'],
  ])('refuses a draft with %s', async (_what, request, error) => {
    const reply = await call('/draft-post', request, ann);
    expect(reply.status, reply.text).toBe(200);
    expect(reply.value).toEqual({ error });
  });

  it('publishes replies into their thread and counts replies and echoes; a post the author cannot see cannot be echoed', async () => {
    const parent = p.platform.db.get<{ id: bigint; replies: bigint; echoes: bigint }>("SELECT id, replies, echoes FROM posts WHERE body LIKE 'Coffee count%'")!;
    const publish = async (request: object) => {
      const { id } = (await call('/draft-post', request, ann)).value as any;
      expect((await call('/finalize-post', { id }, ann)).status).toBe(200);
      return id as bigint;
    };
    const reply = await publish({ body: 'Five here.', replyTo: parent.id });
    const echo = await publish({ body: 'Read this one', echoing: parent.id });
    const after = p.platform.db.get<{ replies: bigint; echoes: bigint }>('SELECT replies, echoes FROM posts WHERE id = ?', parent.id)!;
    expect([after.replies - parent.replies, after.echoes - parent.echoes]).toEqual([1n, 1n]);
    const thread = (await call('/get-thread-for-post', { post: parent.id }, bob)).value as any;
    expect(thread.thread.replies).toContain(reply);
    expect(thread.thread.replies).not.toContain(echo);

    const staff = p.platform.db.get<{ id: bigint }>("SELECT p.id FROM posts p JOIN groups g ON g.id = p.group_id WHERE g.slug = 'staff_room'")!.id;
    expect(((await call('/draft-post', { body: 'look', echoing: staff }, bob)).value as any).error).toBe('The post you echo no longer exists');
  });

  it('refuses a group the author is not in, and publishing before every attachment is ready', async () => {
    // The Staff Room holds hugo and ann only.
    const staff = p.platform.db.get<{ id: bigint }>("SELECT id FROM groups WHERE slug = 'staff_room'")!.id;
    expect(((await call('/draft-post', { body: 'hi', group: staff }, bob)).value as any).error).toBe('You can only post in groups you are a member of');
    expect(((await call('/draft-post', { body: 'hi', group: staff }, ann)).value as any).id).toBeTypeOf('bigint');

    const { id, packs } = await draft(ann, [{ filename: 'a.png', type: 'image/png', size: 100 }, { filename: 'b.png', type: 'image/png', size: 100 }], 'two pictures');
    expect(packs.map((s: any) => [s.host, s.post, s.reason])).toEqual([['images', id, 'PostAttachment'], ['images', id, 'PostAttachment']]);
    expect((await call('/finalize-post', { id }, ann)).text).toBe('Attachment 1 is not uploaded yet');
    p.platform.clock.advance(61 * 60_000);
    expect((await call('/finalize-post', { id }, ann)).status).toBe(410);
  });

  it('holds publishing to 10 posts in 5 minutes per person', async () => {
    const statuses: number[] = [];
    const cleo = sessionFor(p, 'cleo');
    for (let i = 0; i < 11; i++) {
      const { id } = await draft(cleo, [], `post ${i}`);
      statuses.push((await call('/finalize-post', { id }, cleo)).status);
    }
    expect(statuses.filter((s) => s === 200)).toHaveLength(10);
    expect(statuses.at(-1)).toBe(429);
  });
});

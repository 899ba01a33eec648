import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { RunningPlatform } from '../src/app.ts';
import { post, sessionFor, start } from './helpers.ts';

let p: RunningPlatform;
let ann: string;
let bob: string;

const call = (path: string, body: unknown, session: string) => post(p.url, path, body, session);
const names = async (path: string, prefix: string, session = ann, key = 'username') => {
  const reply = await call(path, { prefix }, session);
  expect(reply.status, reply.text).toBe(200);
  return (reply.value as Record<string, string>[]).map((r) => r[key]);
};

beforeAll(async () => {
  p = await start();
  ann = sessionFor(p, 'ann');
  bob = sessionFor(p, 'bob');
});
afterAll(() => p.close());

describe('mention suggestions', () => {
  it.each([
    ['/suggest-users', 'BO', 'username', ['bob']],
    // Display names count too; usernames that start with the prefix come first.
    ['/suggest-users', 'kai', 'username', ['kai']],
    ['/suggest-users', 'Cleo P', 'username', ['cleo']],
    ['/suggest-users', 'zzz', 'username', []],
    ['/suggest-groups', 'quad', 'slug', ['quadrex_club']],
    ['/suggest-groups', 'Night', 'slug', ['night_owls']],
    ['/suggest-games', 'to', 'slug', ['toveo']],
    ['/suggest-games', 'Quad', 'slug', ['quadrex']],
  ])('%s %j → %j', async (path, prefix, key, want) => {
    expect(await names(path, prefix, ann, key)).toEqual(want);
  });

  it('treats LIKE wildcards in the prefix as plain characters', async () => {
    expect(await names('/suggest-users', '%')).toEqual([]);
    expect(await names('/suggest-users', '_')).toEqual([]);
  });

  it('shows a private group only to its members', async () => {
    expect(await names('/suggest-groups', 'staff', ann, 'slug')).toEqual(['staff_room']);
    expect(await names('/suggest-groups', 'staff', bob, 'slug')).toEqual([]);
  });

  it.each([
    [{ prefix: 'a'.repeat(101) }, 400],
    [{}, 400],
  ])('refuses %j', async (body, status) => {
    expect((await call('/suggest-users', body, ann)).status).toBe(status);
  });

  it('needs a signed-in caller', async () => {
    expect((await post(p.url, '/suggest-users', { prefix: 'bob' })).status).toBe(401);
  });
});

describe('file records', () => {
  it('answers ready files, hides private files from others and unfinished ones from all', async () => {
    const annId = p.platform.db.get<{ id: bigint }>("SELECT id FROM users WHERE username = 'ann'")!.id;
    const insert = (id: bigint, status: string, isPublic: number) =>
      p.platform.db.run(
        "INSERT INTO files (id, type, supertype, host, host_id, status, creator, public, created) VALUES (?, 'image/png', 'image', 'images', 'x', ?, ?, ?, 0)",
        id, status, annId, isPublic,
      );
    insert(9_000_001n, 'ready', 1);
    insert(9_000_002n, 'ready', 0);
    insert(9_000_003n, 'uploaded', 1);
    const status = async (id: bigint, session: string) => (await call('/get-file', { file: id }, session)).status;
    expect(await status(9_000_001n, bob)).toBe(200);
    expect(((await call('/get-file', { file: 9_000_001n }, bob)).value as { type: string }).type).toBe('image/png');
    expect([await status(9_000_002n, ann), await status(9_000_002n, bob)]).toEqual([200, 404]);
    expect(await status(9_000_003n, ann)).toBe(404);
  });
});

describe('stickers', () => {
  it('lists the built-in packs as installed, opens a pack and serves its pictures', async () => {
    const packs = (await call('/list-sticker-packs', { installedOnly: true }, ann)).value as any[];
    expect(packs.map((pack) => pack.slug)).toEqual(['blobs', 'game_night']);
    expect(packs[0]).toMatchObject({ builtIn: true, stickerCount: 6 });
    const { stickers } = (await call('/get-sticker-pack', packs[0].id, ann)).value as any;
    expect(stickers[0]).toMatchObject({ name: 'wave', shortcode: ':wave:', packId: packs[0].id });
    const picture = await fetch(stickers[0].imageUrl);
    expect([picture.status, picture.headers.get('content-type')]).toEqual([200, 'image/svg+xml']);
    expect(await picture.text()).not.toMatch(/<script|on\w+=/i);
    expect((await fetch(`${p.url}/stickers/blobs/..%2F..%2Fpackage.svg`)).status).toBe(404);
    expect((await call('/get-sticker-pack', 999n, ann)).status).toBe(404);
  });

  it('sends a sticker message with its picture to the chat, and refuses unknown stickers and outsiders', async () => {
    const chats = (await call('/list-chats', {}, ann)).value as any;
    const annBob = chats.chats.find((c: any) => c.chat.type === 'dm' && c.users.some((u: any) => u.username === 'bob')).chat.id;
    const sent = await call('/send-sticker-message', { chat: annBob, stickerId: 202n }, ann);
    expect(sent.status, sent.text).toBe(200);
    expect(sent.value).toMatchObject({ messageType: 'sticker', content: 'wow', metadata: { stickerId: '202', stickerName: 'wow', stickerUrl: `${p.url}/stickers/game_night/wow.svg` } });
    expect((await call('/send-sticker-message', { chat: annBob, stickerId: 9n }, ann)).status).toBe(400);
    expect((await call('/send-sticker-message', { chat: annBob, stickerId: 202n }, sessionFor(p, 'cleo'))).status).toBe(403);
  });
});

describe('chat history', () => {
  it('brings the records of the page\'s attachments along', async () => {
    const annId = p.platform.db.get<{ id: bigint }>("SELECT id FROM users WHERE username = 'ann'")!.id;
    p.platform.db.run("INSERT INTO files (id, type, supertype, host, host_id, status, creator, created) VALUES (9100001, 'image/png', 'image', 'images', 'x', 'ready', ?, 0)", annId);
    const chats = (await call('/list-chats', {}, ann)).value as any;
    const chat = chats.chats.find((c: any) => c.chat.type === 'dm' && c.users.some((u: any) => u.username === 'kai'))?.chat.id
      ?? chats.chats.find((c: any) => c.chat.type === 'dm').chat.id;
    expect((await call('/send-chat-message', { chat, content: '', attachments: [9_100_001n] }, ann)).status).toBe(200);
    const page = (await call('/list-chat-messages', { chat, limit: 5 }, ann)).value as any;
    expect(page.files.map((f: any) => f.id)).toEqual([9_100_001n]);
  });

  it('takes only the sender\'s own finished uploads as attachments', async () => {
    const annBob = ((await call('/list-chats', {}, bob)).value as any).chats.find((c: any) => c.chat.type === 'dm' && c.users.some((u: any) => u.username === 'ann')).chat.id;
    for (const attachments of [[9_100_001n], [123n], Array.from({ length: 11 }, () => 9_100_001n)]) {
      const reply = await call('/send-chat-message', { chat: annBob, content: 'x', attachments }, bob);
      expect(reply.status, String(attachments.slice(0, 2))).toBe(400);
    }
  });
});

describe('GIF service', () => {
  const gifs = (path: string) => fetch(`${p.url}/klipy/api/v1/${path}`);

  it.each([
    // Trending lists everything, the advertisement included (clients drop it by type).
    ['qelt-dev-gifs/gifs/trending?per_page=20', 13, 'sponsored'],
    ['qelt-dev-gifs/gifs/trending?per_page=3', 3, undefined],
    ['qelt-dev-gifs/gifs/search?q=MANDEL&per_page=20', 1, undefined],
    ['qelt-dev-gifs/gifs/search?q=rainbow%20grad&per_page=20', 1, undefined],
    ['qelt-dev-gifs/gifs/search?q=sponsored&per_page=20', 0, undefined],
    ['qelt-dev-gifs/gifs/search?q=%25&per_page=20', 0, undefined],
  ])('%s lists %i', async (path, count, ad) => {
    const reply = await gifs(path);
    expect(reply.status).toBe(200);
    const items = (await reply.json()).data.data as any[];
    expect(items).toHaveLength(count);
    expect(items.find((i) => i.type === 'ad')?.slug).toBe(ad);
    for (const item of items) expect(item.file.md.gif.url).toBe(`${p.url}/klipy/files/${item.slug}.gif`);
  });

  it.each([
    ['wrong-key/gifs/trending?per_page=20', 401],
    ['qelt-dev-gifs/gifs/trending?per_page=0', 400],
    ['qelt-dev-gifs/gifs/trending?per_page=51', 400],
    ['qelt-dev-gifs/gifs/search?q=' + 'a'.repeat(101), 400],
    ['qelt-dev-gifs/gifs/random', 404],
  ])('refuses %s with %i', async (path, status) => {
    expect((await gifs(path)).status).toBe(status);
  });

  it('draws the animation and its still, and serves no other names', async () => {
    const gif = await fetch(`${p.url}/klipy/files/rule-30.gif`);
    expect(gif.headers.get('content-type')).toBe('image/gif');
    const bytes = Buffer.from(await gif.arrayBuffer());
    expect(bytes.subarray(0, 6).toString('latin1')).toBe('GIF89a');
    // More than one image block: it moves.
    expect(bytes.filter((b, i) => b === 0x21 && bytes[i + 1] === 0xf9).length).toBeGreaterThan(1);
    const still = await fetch(`${p.url}/klipy/files/rule-30.jpg`);
    expect(still.headers.get('content-type')).toBe('image/jpeg');
    for (const path of ['nope.gif', 'rule-30.png', '..%2Fgifs.gif']) expect((await fetch(`${p.url}/klipy/files/${path}`)).status).toBe(404);
  }, 60_000);
});

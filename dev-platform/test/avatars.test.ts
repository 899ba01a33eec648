import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { RunningPlatform } from '../src/app.ts';
import { encodePng } from '../src/images.ts';
import { post, sessionFor, start } from './helpers.ts';

let p: RunningPlatform;
let ann: string;
let bob: string;
const call = (path: string, body: unknown, session: string) => post(p.url, path, body, session);

/** Uploads a small picture through the image host and answers its delivery address. */
async function picture(session: string, shade: number): Promise<string> {
  const reply = await call('/authorize-image-upload', { reason: 'ProfilePicture' }, session);
  expect(reply.status, reply.text).toBe(200);
  const { id, url } = reply.value as { id: bigint; url: string };
  const form = new FormData();
  form.set('file', new Blob([encodePng(8, 8, new Uint8Array(8 * 8 * 3).fill(shade))], { type: 'image/png' }), 'mouth.png');
  expect((await fetch(url, { method: 'POST', body: form })).status).toBe(200);
  expect((await call('/confirm-image-upload', id, session)).status).toBe(200);
  return `${p.url}/img/dev/${id}/avatar`;
}

beforeAll(async () => {
  p = await start();
  ann = sessionFor(p, 'ann');
  bob = sessionFor(p, 'bob');
});
afterAll(async () => p?.close());

describe('PNGTuber avatars', () => {
  it('creates, lists in creation order, updates and deletes an avatar with four pictures', async () => {
    const [closed, slight, open, wide] = [await picture(ann, 10), await picture(ann, 80), await picture(ann, 160), await picture(ann, 240)];
    const created = await call('/create-pngtuber-avatar', { name: ' Ann talking ', mouthClosed: closed, mouthSlight: slight, mouthOpen: open, mouthWide: wide, settings: { sensitivity: 2, bounce: { enabled: true } } }, ann);
    expect(created.status, created.text).toBe(200);
    const avatar = created.value as any;
    expect(avatar).toMatchObject({ name: 'Ann talking', mouthClosed: closed, mouthWide: wide, active: false, settings: { sensitivity: 2, bounce: { enabled: true } } });
    const second = (await call('/create-pngtuber-avatar', { name: 'Plain', mouthClosed: closed }, ann)).value as any;
    expect(((await call('/get-pngtuber-avatars', undefined, ann)).value as any[]).map((a) => a.name)).toEqual(['Ann talking', 'Plain']);

    const updated = await call('/update-pngtuber-avatar', { id: avatar.id, name: 'Renamed', mouthWide: null }, ann);
    expect(updated.value).toMatchObject({ name: 'Renamed', mouthClosed: closed });
    expect((updated.value as any).mouthWide).toBeUndefined();
    expect((await call('/delete-pngtuber-avatar', second.id, ann)).status).toBe(200);
    expect(((await call('/get-pngtuber-avatars', undefined, ann)).value as any[]).map((a) => a.name)).toEqual(['Renamed']);
  });

  it('keeps at most one avatar active', async () => {
    const closed = await picture(bob, 50);
    const [first, second] = [
      (await call('/create-pngtuber-avatar', { name: 'One', mouthClosed: closed }, bob)).value as any,
      (await call('/create-pngtuber-avatar', { name: 'Two', mouthClosed: closed }, bob)).value as any,
    ];
    for (const id of [first.id, second.id, second.id]) expect((await call('/set-active-pngtuber', id, bob)).status).toBe(200);
    const list = (await call('/get-pngtuber-avatars', undefined, bob)).value as any[];
    expect(list.map((a) => [a.name, a.active])).toEqual([['One', false], ['Two', true]]);
  });

  it.each([
    ['no name', () => ({ mouthClosed: 'OWN' }), 400, 'name'],
    ['a blank name', () => ({ name: '   ', mouthClosed: 'OWN' }), 400, 'name: must not be empty'],
    ['a name over 50 characters', () => ({ name: 'x'.repeat(51), mouthClosed: 'OWN' }), 400, 'maxLength 50'],
    ['no closed mouth', () => ({ name: 'A' }), 400, 'mouthClosed'],
    ['a picture from another host', () => ({ name: 'A', mouthClosed: 'https://elsewhere.example/a.png' }), 400, 'on the image host'],
    ['a picture that was never uploaded', () => ({ name: 'A', mouthClosed: `${p.url}/img/dev/123456/avatar` }), 400, 'no such uploaded image'],
    ["someone else's picture", () => ({ name: 'A', mouthClosed: 'BOBS' }), 403, 'belongs to someone else'],
    ['a sensitivity out of range', () => ({ name: 'A', mouthClosed: 'OWN', settings: { sensitivity: 50 } }), 400, 'settings.sensitivity'],
    ['thresholds that are not numbers', () => ({ name: 'A', mouthClosed: 'OWN', settings: { thresholds: { open: 'loud' } } }), 400, 'settings.thresholds.open'],
  ])('refuses %s', async (_, body, status, message) => {
    const own = await picture(ann, 1);
    const bobs = await picture(bob, 2);
    const request = JSON.parse(JSON.stringify(body()).replace('"OWN"', JSON.stringify(own)).replace('"BOBS"', JSON.stringify(bobs)));
    const before = ((await call('/get-pngtuber-avatars', undefined, ann)).value as any[]).length;
    const reply = await call('/create-pngtuber-avatar', request, ann);
    expect(reply.status).toBe(status);
    expect(reply.text).toContain(message);
    expect(((await call('/get-pngtuber-avatars', undefined, ann)).value as any[]).length).toBe(before);
  });

  it("refuses to change, delete or activate someone else's avatar, and to drop the closed mouth", async () => {
    const mine = (await call('/create-pngtuber-avatar', { name: 'Mine', mouthClosed: await picture(ann, 3) }, ann)).value as any;
    for (const [path, body] of [
      ['/update-pngtuber-avatar', { id: mine.id, name: 'Taken' }],
      ['/delete-pngtuber-avatar', mine.id],
      ['/set-active-pngtuber', mine.id],
    ] as const) {
      expect((await call(path, body, bob)).status, path).toBe(403);
    }
    expect((await call('/update-pngtuber-avatar', { id: mine.id, mouthClosed: null }, ann)).status).toBe(400);
    expect((await call('/set-active-pngtuber', 999n, ann)).status).toBe(404);
    const after = ((await call('/get-pngtuber-avatars', undefined, ann)).value as any[]).find((a) => a.id === mine.id);
    expect(after).toMatchObject({ name: 'Mine', active: false });
  });
});

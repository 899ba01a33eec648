import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { RunningPlatform } from '../src/app.ts';
import { CHECKOUT_TTL_MS } from '../src/ops/shop.ts';
import { openStream, post, sessionFor, start } from './helpers.ts';

let p: RunningPlatform;
let ann: string;
let bob: string;
let gwen: string;
const call = (path: string, body: unknown, session?: string) => post(p.url, path, body, session);
const groupId = (slug: string) => p.platform.db.get<{ id: bigint }>('SELECT id FROM groups WHERE slug = ?', slug)!.id;

beforeAll(async () => {
  p = await start();
  ann = sessionFor(p, 'ann');
  bob = sessionFor(p, 'bob');
  gwen = sessionFor(p, 'gwen');
});
afterAll(async () => p.close());

describe('groups', () => {
  it('lists public groups by member count, never private ones', async () => {
    const reply = await call('/list-groups-unauthenticated', {});
    expect(reply.status).toBe(200);
    const groups = (reply.value as any).groups;
    expect(groups.map((g: any) => g.slug)).not.toContain('staff_room');
    const counts = groups.map((g: any) => Number(g.members));
    expect(counts).toEqual([...counts].sort((a, b) => b - a));
  });

  it('creates a group owned by its creator with a first channel, and refuses a taken slug in any case', async () => {
    const made = await call('/create-group', { name: '  ‏مجموعة الرسم  ', slug: 'Draw_Club', private: false }, gwen);
    expect(made.status, made.text).toBe(200);
    const group = made.value as any;
    expect(group).toMatchObject({ slug: 'Draw_Club', lowerSlug: 'draw_club', name: '‏مجموعة الرسم', members: 1n });
    expect(group.owner).toBe(p.platform.userIdByUsername('gwen'));
    const chats = (await call('/list-group-chats', { groupId: group.id }, gwen)).value as any;
    expect(chats.chats.map((c: any) => c.name)).toEqual(['general']);
    expect(chats.canManage).toBe(true);
    const mine = (await call('/list-groups-im-in', {}, gwen)).value as any;
    expect(mine.groups.map((g: any) => g.slug)).toContain('Draw_Club');

    const cases: [string, unknown, number][] = [
      ['the same slug in other letters', { name: 'Copy cat', slug: 'draw_CLUB', private: false }, 409],
      ['a slug with a hyphen', { name: 'Hyphens', slug: 'draw-club', private: false }, 400],
      ['a two-letter slug', { name: 'Short', slug: 'dc', private: false }, 400],
      ['a name of spaces', { name: '     ', slug: 'spaces_only', private: false }, 400],
      ['a name too long', { name: 'x'.repeat(31), slug: 'long_name', private: false }, 400],
    ];
    for (const [what, body, status] of cases) expect((await call('/create-group', body, bob)).status, what).toBe(status);
  });

  it('stops at the owner\'s group limit', async () => {
    p.platform.db.run("UPDATE users SET group_limit = 1 WHERE username = 'kai'");
    const kai = sessionFor(p, 'kai');
    expect((await call('/create-group', { name: 'First', slug: 'kai_first', private: false }, kai)).status).toBe(200);
    const second = await call('/create-group', { name: 'Second', slug: 'kai_second', private: false }, kai);
    expect(second.status).toBe(403);
    expect(second.text).toMatch(/at most 1 group/);
  });

  it('joins and leaves a public group; the owner cannot leave, a private group cannot be joined', async () => {
    const pixel = groupId('pixel_art');
    const joined = await call('/join-group', pixel, ann);
    expect(joined.status, joined.text).toBe(200);
    expect(joined.value).toMatchObject({ group: pixel, permissions: ['read', 'write'] });
    // Joining twice is harmless and keeps the first membership.
    expect((await call('/join-group', pixel, ann)).value).toEqual(joined.value);
    const members = (await call('/list-group-members', { groupId: pixel }, ann)).value as any;
    expect(members.users.map((u: any) => u.username)).toContain('ann');
    expect(members.members.find((m: any) => m.user === members.users[0].id).permissions).toContain('manage_users');

    expect((await call('/leave-group', pixel, ann)).status).toBe(200);
    expect((await call('/leave-group', pixel, ann)).status).toBe(404);
    const owner = await call('/leave-group', groupId('quadrex_club'), ann);
    expect(owner.status).toBe(400);
    expect(owner.text).toBe('The owner cannot leave their own group');

    const privateJoin = await call('/join-group', groupId('staff_room'), bob);
    expect(privateJoin.status).toBe(403);
    expect((await call('/list-group-members', { groupId: groupId('staff_room') }, bob)).status).toBe(404);
    expect((await call('/join-group', 999n, bob)).status).toBe(404);
  });
});

describe('shop', () => {
  const balance = async (session: string) => ((await call('/get-vidirazi-balance', {}, session)).value as any).balance as number;
  const checkout = async (session: string, packId: bigint) => {
    const reply = await call('/create-vidirazi-checkout', { packId }, session);
    expect(reply.status, reply.text).toBe(200);
    return reply.value as { checkoutId: bigint; url: string };
  };
  const submit = (url: string, action: 'complete' | 'cancel', origin?: string) =>
    fetch(`${url}/${action}`, { method: 'POST', headers: origin ? { Origin: origin } : {}, body: '' });

  it('offers packs with prices and sale prices to anyone', async () => {
    const packs = ((await call('/get-vidirazi-prices', {})).value as any).packs;
    expect(packs.length).toBeGreaterThan(2);
    for (const pack of packs) expect(pack).toMatchObject({ id: expect.any(BigInt), name: expect.any(String), price: expect.any(Number), currency: 'USD' });
    expect(packs.some((pack: any) => pack.salePrice < pack.price)).toBe(true);
  });

  it('credits a completed checkout once, tells the buyer live, and lists the purchase', async () => {
    const before = await balance(bob);
    const social = await openStream(p.url, '/stream-social', bob, { action: 'subscribe', topic: 'notifications' });
    const { url } = await checkout(bob, 3n);
    expect(url.startsWith(`${p.url}/checkout/`)).toBe(true);
    const shown = await fetch(url);
    expect(await shown.text()).toContain('Pay $7.99');
    expect((await submit(url, 'complete')).status).toBe(200);
    const again = await submit(url, 'complete');
    expect(await again.text()).toContain('data-status="completed"');
    expect(await balance(bob)).toBe(before + 1200);
    const note = await social.next((m) => m.topic === 'notifications' && m.event === 'notification');
    expect(note.data).toMatchObject({ category: 'marketplace', href: '/shop', title: 'Purchase complete' });
    social.close();
    const purchases = ((await call('/get-my-purchases', {}, bob)).value as any).purchases;
    expect(purchases[0]).toMatchObject({ name: 'Chest', vidirazi: 1200, price: 799, status: 'completed' });
    // Nobody else sees it.
    expect(((await call('/get-my-purchases', {}, ann)).value as any).purchases).toEqual([]);
  });

  it('leaves the balance alone for a cancelled, expired, foreign-origin or unknown checkout', async () => {
    const before = await balance(ann);
    const cancelled = await checkout(ann, 1n);
    expect((await submit(cancelled.url, 'cancel')).status).toBe(200);
    expect(await (await submit(cancelled.url, 'complete')).text()).toContain('data-status="cancelled"');

    const foreign = await checkout(ann, 1n);
    expect((await submit(foreign.url, 'complete', 'http://evil.example')).status).toBe(403);

    const old = await checkout(ann, 2n);
    p.platform.db.run('UPDATE vidirazi_purchases SET created = created - ? WHERE id = ?', CHECKOUT_TTL_MS + 1, old.checkoutId);
    expect(await (await submit(old.url, 'complete')).text()).toContain('data-status="expired"');

    expect((await fetch(`${p.url}/checkout/${'A'.repeat(32)}`)).status).toBe(404);
    expect((await call('/create-vidirazi-checkout', { packId: 99n }, ann)).status).toBe(404);
    expect((await call('/create-vidirazi-checkout', { packId: 1n })).status).toBe(401);
    expect(await balance(ann)).toBe(before);
  });
});

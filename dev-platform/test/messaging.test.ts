import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { RunningPlatform } from '../src/app.ts';
import { LONG_CHAT } from '../src/seed-chats.ts';
import { openStream, post, sessionFor, start, type StreamClient } from './helpers.ts';

let p: RunningPlatform;
let ann: string;
let bob: string;
let cleo: string;
let annBob: bigint;
let general: bigint;
let clubId: bigint;
const open: StreamClient[] = [];

const call = (path: string, body: unknown, session: string) => post(p.url, path, body, session);

async function send(session: string, chat: bigint, content: string): Promise<any> {
  const reply = await call('/send-chat-message', { chat, content }, session);
  expect(reply.status, reply.text).toBe(200);
  return reply.value;
}

beforeAll(async () => {
  p = await start();
  ann = sessionFor(p, 'ann');
  bob = sessionFor(p, 'bob');
  cleo = sessionFor(p, 'cleo');
  const chats = (await call('/list-chats', {}, ann)).value as any;
  annBob = chats.chats.find((c: any) => c.chat.type === 'dm' && c.users.some((u: any) => u.username === 'bob')).chat.id;
  clubId = p.platform.db.get<{ id: bigint }>("SELECT id FROM groups WHERE slug = 'quadrex_club'")!.id;
  general = p.platform.db.get<{ id: bigint }>("SELECT id FROM chats WHERE group_id = ? AND name = 'general'", clubId)!.id;
});
afterAll(async () => {
  for (const c of open) c.close();
  await p.close();
});

describe('editing and deleting', () => {
  it('lets only the author edit, within the length limits, and tells the chat', async () => {
    const stream = await openStream(p.url, '/listen-for-chat-messages', bob);
    open.push(stream);
    await stream.next((m) => m.authenticated === true);
    const message = await send(ann, annBob, 'frist');

    for (const [session, content, status] of [
      [bob, 'not mine', 403],
      [ann, '', 400],
      [ann, 'x'.repeat(2001), 400],
      [cleo, 'outsider', 403],
    ] as const) {
      expect((await call('/edit-chat-message', { messageId: message.id, content }, session)).status).toBe(status);
    }
    const edited = await call('/edit-chat-message', { messageId: message.id, content: 'first' }, ann);
    expect(edited.value).toMatchObject({ id: message.id, content: 'first' });
    expect((edited.value as any).updated).toBeInstanceOf(Date);
    await stream.next((m) => m.type === 'edit' && m.message?.id === message.id && m.message.content === 'first');
  });

  it('lets only the author delete; the message leaves the history and the preview moves back', async () => {
    const keep = await send(bob, annBob, 'keep me');
    const gone = await send(ann, annBob, 'delete me');
    expect((await call('/delete-chat-message', gone.id, bob)).status).toBe(403);
    expect((await call('/delete-chat-message', gone.id, ann)).status).toBe(200);
    expect((await call('/delete-chat-message', gone.id, ann)).status).toBe(404);
    const page = (await call('/list-chat-messages', { chat: annBob, limit: 5 }, ann)).value as any;
    expect(page.messages.map((m: any) => m.id)).not.toContain(gone.id);
    expect(page.messages.at(-1).id).toBe(keep.id);
    const entry = ((await call('/list-chats', {}, ann)).value as any).chats.find((c: any) => c.chat.id === annBob);
    expect(entry.chat.lastMessagePreview).toBe('keep me');
  });
});

describe('pinning', () => {
  it('allows any member of a direct chat, up to ten pins, and lists who pinned', async () => {
    const ids: bigint[] = [];
    for (let k = 0; k < 11; k++) ids.push((await send(bob, annBob, `pin ${k}`)).id);
    for (const id of ids.slice(0, 10)) expect((await call('/pin-chat-message', { chatId: annBob, messageId: id }, ann)).status).toBe(200);
    // Pinning again is harmless; an eleventh is refused.
    expect((await call('/pin-chat-message', { chatId: annBob, messageId: ids[0] }, bob)).status).toBe(200);
    const over = await call('/pin-chat-message', { chatId: annBob, messageId: ids[10] }, bob);
    expect(over.status).toBe(400);
    expect(over.text).toMatch(/at most 10/);

    const pinned = (await call('/get-pinned-messages', { chatId: annBob }, bob)).value as any;
    expect(pinned.messages).toHaveLength(10);
    expect(pinned.messages[0]).toMatchObject({ chat: annBob, pinnedBy: p.platform.userIdByUsername('ann') });
    expect((await call('/get-pinned-messages', { chatId: annBob }, cleo)).status).toBe(403);

    for (const id of ids.slice(0, 10)) expect((await call('/unpin-chat-message', { chatId: annBob, messageId: id }, bob)).status).toBe(200);
    expect(((await call('/get-pinned-messages', { chatId: annBob }, ann)).value as any).messages).toEqual([]);
  });

  it('allows only the creator of a channel, and only messages of that chat', async () => {
    const message = await send(bob, general, 'pin-worthy strategy');
    expect((await call('/pin-chat-message', { chatId: general, messageId: message.id }, bob)).status).toBe(403);
    expect((await call('/pin-chat-message', { chatId: annBob, messageId: message.id }, ann)).status).toBe(404);
    expect((await call('/pin-chat-message', { chatId: general, messageId: message.id }, ann)).status).toBe(200);
  });
});

describe('reports', () => {
  it.each([
    ['another member\'s message', 'bob', 'ann', 'spam', 200],
    ['one\'s own message', 'ann', 'ann', 'spam', 400],
    ['a chat one is not in', 'bob', 'cleo', 'other', 403],
    ['an unknown reason', 'bob', 'ann', 'boredom', 400],
  ])('reporting %s answers %i', async (_what, author, reporter, reason, status) => {
    const sessions: Record<string, string> = { ann, bob, cleo };
    const message = await send(sessions[author], annBob, 'report target');
    const reply = await call('/create-report', { reportedMessage: message.id, reason }, sessions[reporter]);
    expect(reply.status, reply.text).toBe(status);
    if (status === 200) expect(typeof (reply.value as any).id).toBe('bigint');
  });
});

describe('typing indicators', () => {
  it('reach the other members but not the typist or outsiders', async () => {
    const [anns, bobs, cleos] = await Promise.all([ann, bob, cleo].map((s) => openStream(p.url, '/listen-for-typing-indicators', s)));
    open.push(anns, bobs, cleos);
    for (const s of [anns, bobs, cleos]) await s.next((m) => m.authenticated === true);
    expect((await call('/send-typing-indicator', { chatId: annBob, isTyping: true }, bob)).status).toBe(200);
    expect((await call('/send-typing-indicator', { chatId: annBob, isTyping: true }, cleo)).status).toBe(403);
    const event = await anns.next((m) => m.chatId === annBob);
    expect(event).toMatchObject({ userId: p.platform.userIdByUsername('bob'), isTyping: true });
    expect(event.timestamp).toBeInstanceOf(Date);
    // A marker after the event shows nothing else was on its way to bob or cleo.
    await call('/send-typing-indicator', { chatId: annBob, isTyping: false }, ann);
    await bobs.next((m) => m.isTyping === false);
    expect(bobs.messages.some((m) => m.userId === p.platform.userIdByUsername('bob'))).toBe(false);
    expect(cleos.messages.filter((m) => m.chatId !== undefined)).toEqual([]);
  });
});

describe('group channels', () => {
  it('lists channels with the right to manage them, and creates them only for managers', async () => {
    const asOwner = (await call('/list-group-chats', { groupId: clubId }, ann)).value as any;
    expect(asOwner.canManage).toBe(true);
    expect(asOwner.chats.map((c: any) => c.name)).toEqual(['general', 'strategy']);
    expect(((await call('/list-group-chats', { groupId: clubId }, bob)).value as any).canManage).toBe(false);

    expect((await call('/create-group-chat', { groupId: clubId, name: 'tactics' }, bob)).status).toBe(403);
    expect((await call('/create-group-chat', { groupId: clubId, name: 'a/b' }, ann)).status).toBe(400);
    const created = await call('/create-group-chat', { groupId: clubId, name: 'end-game 2' }, ann);
    expect(created.value).toMatchObject({ type: 'group', name: 'end-game 2', groupId: clubId });
  });

  it('hides a private group from outsiders', async () => {
    const staff = p.platform.db.get<{ id: bigint }>("SELECT id FROM groups WHERE slug = 'staff_room'")!.id;
    expect((await call('/list-group-chats', { groupId: staff }, bob)).status).toBe(404);
    expect((await call('/list-group-chats', { groupId: staff }, ann)).status).toBe(200);
  });
});

describe('seeded history', () => {
  it('holds a long direct chat that pages back to its first message', async () => {
    const entry = ((await call('/list-chats', {}, ann)).value as any).chats.find((c: any) =>
      c.users.some((u: any) => u.username === LONG_CHAT.between[1]),
    );
    let before: bigint | undefined;
    let total = 0;
    let pages = 0;
    for (;;) {
      const page = (await call('/list-chat-messages', { chat: entry.chat.id, before, limit: 100 }, ann)).value as any;
      total += page.messages.length;
      pages += 1;
      // Oldest first inside a page, every page older than the last.
      expect(page.messages[0].id < page.messages.at(-1).id).toBe(true);
      if (before !== undefined) expect(page.messages.at(-1).id < before).toBe(true);
      before = page.messages[0].id;
      if (!page.hasMore) break;
    }
    expect(total).toBe(LONG_CHAT.messages);
    expect(pages).toBe(Math.ceil(LONG_CHAT.messages / 100));
  });
});

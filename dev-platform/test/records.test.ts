import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { RunningPlatform } from '../src/app.ts';
import { devJson, post, sessionFor, start } from './helpers.ts';

let p: RunningPlatform;
let ann: string;
let bob: string;
beforeAll(async () => {
  p = await start();
  ann = sessionFor(p, 'ann');
  bob = sessionFor(p, 'bob');
});
afterAll(() => p.close());

const entryWith = (chats: any, username: string) => chats.chats.find((c: any) => c.users.some((u: any) => u.username === username));

describe('demo world', () => {
  it('has the computer opponents, the guest and people with pictures and colours', async () => {
    for (const name of ['qeltNoviceQuadrexBot', 'qeltEasyQuadrexBot', 'qeltMediumQuadrexBot', 'qeltHardQuadrexBot', 'qeltGuest']) {
      expect(((await post(p.url, '/get-user', name.toLowerCase())).value as any).username).toBe(name);
    }
    const me = (await post(p.url, '/get-current-user', undefined, ann)).value as any;
    expect(me.user).toMatchObject({ username: 'ann', profilePicture: 'avatar-ann', nameColor: 'ff6b6b' });
    expect(me.badges.length).toBeGreaterThan(0);
    expect(me.friends).toHaveLength(2);
    expect(me.roles).toEqual(['user']);
    expect(me.preferences.id).toBe(me.user.id);
  });

  it('gives people, groups and badges the same ids on every run', async () => {
    const again = await start();
    try {
      const ids = async (base: string) => ((await post(base, '/list-groups-unauthenticated', {})).value as any).groups.map((g: any) => [g.slug, g.id, g.owner]);
      expect(await ids(again.url)).toEqual(await ids(p.url));
    } finally {
      await again.close();
    }
  });

  it('lists public groups by size and the user\'s own groups with memberships', async () => {
    const open = ((await post(p.url, '/list-groups-unauthenticated', {})).value as any).groups;
    expect(open.map((g: any) => g.slug)).toEqual(['quadrex_club', 'pixel_art', 'night_owls']);
    expect(open[0].members).toBe(8n);
    const mine = (await post(p.url, '/list-groups-im-in', undefined, ann)).value as any;
    expect(mine.groups.map((g: any) => g.slug).sort()).toEqual(['night_owls', 'quadrex_club', 'staff_room']);
    expect(mine.groupMemberships).toHaveLength(3);
  });
});

describe('chats', () => {
  it('lists chats newest first with unread counts from the read state', async () => {
    const chats = (await post(p.url, '/list-chats', {}, ann)).value as any;
    const times = chats.chats.map((c: any) => c.chat.lastMessageAt.getTime());
    expect(times).toEqual([...times].sort((a: number, b: number) => b - a));
    expect(entryWith(chats, 'bob').unreadCount).toBe(2);
    expect(entryWith(chats, 'dmitri').unreadCount).toBe(2);
    expect(entryWith(chats, 'cleo').unreadCount).toBe(0);
  });

  it('pages history oldest first with hasMore', async () => {
    const chat = entryWith((await post(p.url, '/list-chats', {}, ann)).value, 'bob').chat.id;
    const last = (await post(p.url, '/list-chat-messages', { chat, limit: 5 }, ann)).value as any;
    expect(last.messages).toHaveLength(5);
    expect(last.hasMore).toBe(true);
    expect(last.messages.at(-1).content).toBe('see you tonight?');
    const before = (await post(p.url, '/list-chat-messages', { chat, before: last.messages[0].id, limit: 50 }, ann)).value as any;
    expect(before.hasMore).toBe(false);
    expect(before.messages.length + 5).toBe(12);
    const ids = [...before.messages, ...last.messages].map((m: any) => m.id);
    expect(ids).toEqual([...ids].sort((a, b) => (a < b ? -1 : 1)));
  });

  it('keeps thread-only replies out of the history and counts them on the parent', async () => {
    const chat = entryWith((await post(p.url, '/list-chats', {}, ann)).value, 'cleo').chat.id;
    const parent = ((await post(p.url, '/list-chat-messages', { chat, limit: 1 }, ann)).value as any).messages[0];
    for (const text of ['in the thread', 'again']) await post(p.url, '/send-chat-message', { chat, content: text, replyTo: parent.id, threadOnly: true }, ann);
    const page = ((await post(p.url, '/list-chat-messages', { chat, limit: 3 }, ann)).value as any).messages;
    expect(page.at(-1)).toMatchObject({ id: parent.id, threadReplyCount: 2 });
    expect(page.at(-1).lastThreadReplyAt).toBeInstanceOf(Date);
    expect(page.some((m: any) => m.threadOnly)).toBe(false);
  });

  it('marks read, updating the unread count and the member record', async () => {
    const entry = entryWith((await post(p.url, '/list-chats', {}, ann)).value, 'dmitri');
    const history = (await post(p.url, '/list-chat-messages', { chat: entry.chat.id }, ann)).value as any;
    const newest = history.messages.at(-1).id;
    expect((await post(p.url, '/mark-chat-read', { chat: entry.chat.id, messageId: newest }, ann)).status).toBe(200);
    const after = entryWith((await post(p.url, '/list-chats', {}, ann)).value, 'dmitri');
    expect(after.unreadCount).toBe(0);
    expect(after.members.find((m: any) => m.user === after.users.find((u: any) => u.username === 'ann').id).lastReadMessageId).toBe(newest);
  });

  it.each([
    ['a chat the user is not in', 'bob/cleo', 'bob', 403, 'You are not a member of this chat'],
    ['a chat that does not exist', 'none', 'ann', 404, 'Chat not found'],
  ])('refuses %s', async (_name, which, _who, status, text) => {
    const cleo = sessionFor(p, 'cleo');
    const chat = which === 'none' ? 12345n : entryWith((await post(p.url, '/list-chats', {}, cleo)).value, 'bob').chat.id;
    for (const path of ['/list-chat-messages', '/send-chat-message']) {
      expect(await post(p.url, path, { chat, content: 'x' }, ann)).toMatchObject({ status, text });
    }
  });

  it('refuses an empty message and a reply to another chat\'s message', async () => {
    const chats = (await post(p.url, '/list-chats', {}, ann)).value as any;
    const bobChat = entryWith(chats, 'bob').chat.id;
    const cleoChat = entryWith(chats, 'cleo').chat.id;
    expect(await post(p.url, '/send-chat-message', { chat: bobChat, content: '   ' }, ann)).toMatchObject({ status: 400, text: 'Message is empty' });
    const other = ((await post(p.url, '/list-chat-messages', { chat: cleoChat, limit: 1 }, ann)).value as any).messages[0].id;
    expect((await post(p.url, '/send-chat-message', { chat: bobChat, content: 'hi', replyTo: other }, ann)).status).toBe(400);
  });

  it('lets group members write in the group\'s channels', async () => {
    const r = await devJson(p.url, '/dev/act', { as: 'bob', op: 'listGroupsImIn' });
    expect(r.status).toBe(200);
    const channel = p.platform.db.get<{ id: bigint }>("SELECT c.id FROM chats c JOIN groups g ON g.id = c.group_id WHERE g.slug = 'quadrex_club' AND c.name = 'general'")!.id;
    expect((await post(p.url, '/send-chat-message', { chat: channel, content: 'gg' }, bob)).status).toBe(200);
    expect((await post(p.url, '/send-chat-message', { chat: channel, content: 'gg' }, sessionFor(p, 'gwen'))).status).toBe(403);
  });

  it('dm shortcut creates the direct chat when needed', async () => {
    const first = await devJson(p.url, '/dev/act', { as: 'gwen', dm: 'hugo', text: 'hi hugo' });
    const second = await devJson(p.url, '/dev/act', { as: 'hugo', dm: 'gwen', text: 'hi gwen' });
    expect(first.json.chatId).toBe(second.json.chatId);
    expect(BigInt(second.json.messageId)).toBeGreaterThan(BigInt(first.json.messageId));
  });
});

describe('notifications', () => {
  it('counts unread and unclaimed, marks read and claims points by deleting', async () => {
    const cleo = sessionFor(p, 'cleo');
    const list = async () => (await post(p.url, '/list-notifications', {}, cleo)).value as any;
    const before = await list();
    expect(before.unreadCount).toBe(3);
    expect(before.unclaimedCount).toBe(2);
    const posted = before.notifications.map((n: any) => n.posted.getTime());
    expect(posted).toEqual([...posted].sort((a: number, b: number) => b - a));

    await post(p.url, '/mark-notifications-read', { notificationIds: [before.notifications[0].id] }, cleo);
    expect((await list()).unreadCount).toBe(2);
    await post(p.url, '/mark-notifications-read', {}, cleo);
    expect((await list()).unreadCount).toBe(0);

    const points = async () => ((await post(p.url, '/get-current-user', undefined, cleo)).value as any).user.points;
    const start = await points();
    const levelUp = before.notifications.find((n: any) => n.points === 1234);
    await post(p.url, '/delete-notifications', { notificationIds: [levelUp.id] }, cleo);
    expect(await points()).toBe(start + 1234n);
    await post(p.url, '/delete-notifications', {}, cleo);
    expect(await list()).toMatchObject({ notifications: [], unreadCount: 0, unclaimedCount: 0 });
    expect(await points()).toBe(start + 1234n + 250n);
  });

  it('never touches another user\'s notifications', async () => {
    const theirs = ((await post(p.url, '/list-notifications', {}, bob)).value as any).notifications[0].id;
    await post(p.url, '/delete-notifications', { notificationIds: [theirs] }, ann);
    expect(((await post(p.url, '/list-notifications', {}, bob)).value as any).notifications[0].id).toBe(theirs);
  });

  it('seeds a chat notification that points at the chat', async () => {
    const all = ((await post(p.url, '/list-notifications', { limit: 100 }, ann)).value as any).notifications;
    const chatOnes = all.filter((n: any) => n.href?.startsWith('/messages/'));
    expect(chatOnes).toHaveLength(1);
    const chat = entryWith((await post(p.url, '/list-chats', {}, ann)).value, 'bob').chat.id;
    expect(chatOnes[0].href).toBe(`/messages/${chat}`);
  });
});

import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { RunningPlatform } from '../src/app.ts';
import { catalogue } from '../src/catalogue.ts';
import { devJson, openStream, post, sessionFor, start, StreamClient } from './helpers.ts';

let p: RunningPlatform;
let ann: string;
let bob: string;
let annBob: bigint;
let annCleo: bigint;
let bobCleo: bigint;
const open: StreamClient[] = [];

async function stream(path: string, session: string | undefined, request?: unknown): Promise<StreamClient> {
  const client = await openStream(p.url, path, session, request);
  open.push(client);
  return client;
}

function chatWith(chats: any, username: string): bigint {
  return chats.chats.find((c: any) => c.users.some((u: any) => u.username === username)).chat.id;
}

beforeAll(async () => {
  p = await start({ demoReplyMs: 30 });
  ann = sessionFor(p, 'ann');
  bob = sessionFor(p, 'bob');
  const annChats = (await post(p.url, '/list-chats', {}, ann)).value as any;
  annBob = chatWith(annChats, 'bob');
  annCleo = chatWith(annChats, 'cleo');
  bobCleo = chatWith((await post(p.url, '/list-chats', {}, bob)).value, 'cleo');
});
afterAll(async () => {
  for (const c of open) c.close();
  await p.close();
});

describe('listenForChatMessages', () => {
  it('delivers a message sent by one user to the other user and back to the sender', async () => {
    const bobs = await stream('/listen-for-chat-messages', bob);
    const anns = await stream('/listen-for-chat-messages', ann);
    await bobs.next((m) => m.authenticated === true, 'acknowledgement');
    await anns.next((m) => m.authenticated === true, 'acknowledgement');

    const sent = (await post(p.url, '/send-chat-message', { chat: annBob, content: 'ping from ann' }, ann)).value as any;
    const atBob = await bobs.next((m) => m.type === 'new' && m.message?.id === sent.id);
    expect(atBob).toMatchObject({ chatId: annBob, userId: sent.author, message: { content: 'ping from ann', chat: annBob } });
    expect(typeof atBob.message.id).toBe('bigint');
    expect(atBob.message.created).toBeInstanceOf(Date);
    await anns.next((m) => m.type === 'new' && m.message?.id === sent.id);
  });

  it('does not leak other people\'s chats', async () => {
    const anns = await stream('/listen-for-chat-messages', ann);
    await anns.next((m) => m.authenticated === true);
    const cleo = sessionFor(p, 'cleo');
    const secret = (await post(p.url, '/send-chat-message', { chat: bobCleo, content: 'between us' }, cleo)).value as any;
    const marker = (await post(p.url, '/send-chat-message', { chat: annCleo, content: 'marker' }, cleo)).value as any;
    await anns.next((m) => m.message?.id === marker.id);
    expect(anns.messages.some((m) => m.message?.id === secret.id)).toBe(false);
  });

  it('lets a demo user nobody plays answer a direct message', async () => {
    const anns = await stream('/listen-for-chat-messages', ann);
    await anns.next((m) => m.authenticated === true);
    const annDmitri = chatWith((await post(p.url, '/list-chats', {}, ann)).value, 'dmitri');
    await post(p.url, '/send-chat-message', { chat: annDmitri, content: 'are you a bot?' }, ann);
    const dmitri = p.platform.userIdByUsername('dmitri');
    const reply = await anns.next((m) => m.type === 'new' && m.message?.author === dmitri, 'demo reply');
    expect(reply.chatId).toBe(annDmitri);
  });
});

describe('social stream', () => {
  it('answers the first ping, subscribes to a chat and carries its messages', async () => {
    const social = await stream('/stream-social', bob, { action: 'ping' });
    await social.next((m) => m.authenticated === true);
    await social.next((m) => m.topic === 'system' && m.event === 'pong');
    social.sendPacked({ action: 'subscribe', topic: 'chat', chatId: annBob });
    await social.next((m) => m.event === 'subscribed' && m.chatId === annBob);

    await devJson(p.url, '/dev/act', { as: 'ann', dm: 'bob', text: 'over the social stream' });
    const event = await social.next((m) => m.topic === 'chat' && m.event === 'message_new' && m.data.content === 'over the social stream');
    expect(event.chatId).toBe(annBob);
    expect(typeof event.ts).toBe('number');
  });

  it('refuses chats the user is not in and topics that need a chat', async () => {
    const social = await stream('/stream-social', ann, { action: 'ping' });
    social.sendPacked({ action: 'subscribe', topic: 'chat', chatId: bobCleo });
    expect((await social.next((m) => m.event === 'error' && m.topic === 'chat')).data.message).toBe('You are not a member of this chat');
    social.sendPacked({ action: 'subscribe', topic: 'typing' });
    expect((await social.next((m) => m.event === 'error' && m.topic === 'typing')).data.message).toBe('typing needs chatId');
  });

  it('stops a topic after unsubscribe', async () => {
    const social = await stream('/stream-social', bob, { action: 'ping' });
    social.sendPacked({ action: 'subscribe', topic: 'notifications' });
    await social.next((m) => m.event === 'subscribed' && m.topic === 'notifications');
    await devJson(p.url, '/dev/act', { as: 'bob', notify: { title: 'First one', body: 'hello' } });
    await social.next((m) => m.event === 'notification' && m.data.title === 'First one');
    social.sendPacked({ action: 'unsubscribe', topic: 'notifications' });
    await social.next((m) => m.event === 'unsubscribed');
    await devJson(p.url, '/dev/act', { as: 'bob', notify: { title: 'Second one', body: 'hello' } });
    social.sendPacked({ action: 'ping' });
    await social.next((m) => m.event === 'pong' && social.messages.filter((x) => x.event === 'pong').length === 2);
    expect(social.messages.some((m) => m.data?.title === 'Second one')).toBe(false);
  });

  it('reports a malformed later frame and stays open', async () => {
    const social = await stream('/stream-social', ann, { action: 'ping' });
    await social.next((m) => m.authenticated === true);
    social.ws.send(Buffer.from([0xc1]));
    await social.next((m) => m.topic === 'system' && m.event === 'error' && /Malformed/.test(m.data.message));
    social.sendPacked({ action: 'dance' });
    await social.next((m) => m.topic === 'system' && m.event === 'error' && /^action: expected one of/.test(m.data.message));
    social.sendPacked({ action: 'ping' });
    await social.next((m) => m.event === 'pong' && social.messages.filter((x) => x.event === 'pong').length === 2);
  });
});

describe('listenForNotifications', () => {
  it('pushes a notification sent through the development route', async () => {
    const listener = await stream('/listen-for-notifications', ann);
    const { json } = await devJson(p.url, '/dev/act', { as: 'ann', notify: { title: 'Live one', body: 'from a test', points: 5 } });
    const pushed = await listener.next((m) => m.title === 'Live one');
    expect(pushed).toMatchObject({ body: 'from a test', points: 5, category: 'general' });
    expect(String(pushed.id)).toBe(json.id);
  });

  it('counts the open authenticated streams per user for the development route', async () => {
    const before = (await (await fetch(p.url + '/dev/streams')).json()) as Record<string, number>;
    const listener = await stream('/listen-for-notifications', bob);
    const during = (await (await fetch(p.url + '/dev/streams')).json()) as Record<string, number>;
    expect(during.bob).toBe((before.bob ?? 0) + 1);
    listener.close();
    await expect.poll(async () => ((await (await fetch(p.url + '/dev/streams')).json()) as Record<string, number>).bob ?? 0).toBe(before.bob ?? 0);
  });

  it.each([
    [{ title: 'Hi', body: 'too short a title' }, 'title: shorter than minLength 5'],
    [{ title: 'Points', body: 'x', points: 'many' }, 'points: expected number'],
    [{ title: 'Where', body: 'x', category: 'gossip' }, 'category: expected one of'],
  ])('refuses to push a notification the client could not receive (%#)', async (notify, text) => {
    const r = await devJson(p.url, '/dev/act', { as: 'ann', notify });
    expect(r.status).toBe(400);
    expect(r.json.startsWith(text)).toBe(true);
  });
});

describe('refused sockets', () => {
  it.each([
    ['no session', async () => openStream(p.url, '/listen-for-chat-messages', undefined), 1008, 'Unauthorized'],
    ['an unknown session', async () => openStream(p.url, '/stream-social', 'forged', { action: 'ping' }), 1008, 'Unauthorized'],
    ['an expired session', async () => {
      const s = sessionFor(p, 'gwen');
      p.platform.expireSession(s);
      return openStream(p.url, '/listen-for-notifications', s);
    }, 1008, 'Session expired'],
    ['a request that fails its model', async () => openStream(p.url, '/stream-social', ann, { action: 'jump' }), 1008, 'action: expected one of ["subscribe","unsubscribe","ping"]'],
    ['a first frame that is not MessagePack', async () => {
      const c = new StreamClient(p.url, '/listen-for-chat-messages');
      await c.opened;
      c.ws.send(Buffer.from([0xc1, 0x00]));
      return c;
    }, 1007, 'Malformed MessagePack: Unknown MessagePack token 193'],
    ['a text first frame', async () => {
      const c = new StreamClient(p.url, '/listen-for-chat-messages');
      await c.opened;
      c.ws.send('{"auth":"Bearer x"}');
      return c;
    }, 1003, 'Frames must be binary MessagePack'],
  ])('closes on %s', async (_name, connect, code, reason) => {
    const client = await connect();
    open.push(client);
    expect(await client.closed()).toEqual({ code, reason });
    expect(client.messages).toEqual([]);
  });

  it.each([
    ['logging out', async (s: string) => post(p.url, '/logout-user', {}, s), 'Logged out'],
    ['logging out everywhere', async (s: string) => post(p.url, '/logout-user', { everywhere: true }, sessionFor(p, 'hugo')), 'Logged out'],
    ['an expiry on demand', async (s: string) => devJson(p.url, '/dev/expire-session', { sessionId: s }), 'Session expired'],
  ])('ends open streams on %s', async (_name, end, reason) => {
    const s = sessionFor(p, 'hugo');
    const client = await stream('/listen-for-notifications', s);
    await client.next((m) => m.authenticated === true);
    await end(s);
    expect(await client.closed()).toEqual({ code: 1008, reason });
  });

  it.each([
    ['a foreign origin', '/listen-for-chat-messages', { Origin: 'https://evil.test' }, '403'],
    ['a path that is not a stream', '/get-current-user', {}, '404'],
  ])('refuses the upgrade from %s', async (_name, path, headers, status) => {
    const client = new StreamClient(p.url, path, headers);
    await expect(client.opened).rejects.toThrow(status);
  });

  it('accepts the desktop app origin', async () => {
    const client = new StreamClient(p.url, '/listen-for-notifications', { Origin: 'app://localhost' });
    open.push(client);
    await client.opened;
    client.sendPacked({ auth: `Bearer ${ann}` });
    await client.next((m) => m.authenticated === true);
  });
});

describe('every frame', () => {
  it('after the acknowledgement matches its stream\'s reply model', () => {
    let checked = 0;
    for (const client of open) {
      const model = catalogue.byPath.get(client.path)?.entry.response;
      if (!model) continue;
      for (const message of client.messages) {
        if (message?.authenticated === true) continue;
        expect(model.parse(message), `${client.path}: ${JSON.stringify(message, (_k, v) => (typeof v === 'bigint' ? `${v}n` : v))}`).toMatchObject({ tag: 'Ok' });
        checked++;
      }
    }
    expect(checked).toBeGreaterThan(10);
  });
});

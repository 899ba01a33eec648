import { createHash } from 'node:crypto';
import { createServer, type AddressInfo } from 'node:net';
import { SignalResponse } from '@livekit/protocol';
import { AccessToken, RoomServiceClient } from 'livekit-server-sdk';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import WebSocket from 'ws';
import { liveKitAvailable, liveKitBinary, startLiveKit, type LiveKitServer } from '../../scripts/lib/livekit.mts';
import type { RunningPlatform } from '../src/app.ts';
import { openStream, post, sessionFor, start, type StreamClient } from './helpers.ts';

const CALL = { callType: 'chat' };

function chatWith(chats: any, username: string): bigint {
  return chats.chats.find((c: any) => c.users.some((u: any) => u.username === username)).chat.id;
}

function claims(jwt: string): Record<string, any> {
  return JSON.parse(Buffer.from(jwt.split('.')[1], 'base64url').toString('utf8'));
}

/** Opens the media server's signalling socket with `token`: the join answer, or the HTTP refusal. */
function signal(url: string, token: string): Promise<{ status: number; join?: any; socket?: WebSocket }> {
  return new Promise((done, fail) => {
    const ws = new WebSocket(`${url}/rtc?access_token=${encodeURIComponent(token)}&auto_subscribe=1&protocol=16&sdk=js&version=2.25.0`);
    ws.once('unexpected-response', (_req, res) => {
      done({ status: res.statusCode ?? 0 });
      ws.terminate();
    });
    ws.once('message', (data) => {
      const message = SignalResponse.fromBinary(new Uint8Array(data as Buffer)).message;
      done({ status: 101, join: message.case === 'join' ? message.value : undefined, socket: ws });
    });
    ws.once('error', (err) => fail(err));
  });
}

describe('calls without a media server', () => {
  let p: RunningPlatform;
  beforeAll(async () => {
    p = await start();
  });
  afterAll(async () => p.close());

  it('answer 503 instead of a token', async () => {
    const ann = sessionFor(p, 'ann');
    const chat = chatWith((await post(p.url, '/list-chats', {}, ann)).value, 'bob');
    for (const path of ['/start-call', '/get-call-token']) {
      const reply = await post(p.url, path, { ...CALL, referenceId: chat }, ann);
      expect(reply.status, path).toBe(503);
      expect(reply.text).toMatch(/LIVEKIT_URL/);
    }
  });

  it('answer 502 when the media server does not answer, and keep no call', async () => {
    const ann = sessionFor(p, 'ann');
    const chat = chatWith((await post(p.url, '/list-chats', {}, ann)).value, 'bob');
    const closed = createServer();
    await new Promise<void>((r) => closed.listen(0, '127.0.0.1', r));
    const { port } = closed.address() as AddressInfo;
    await new Promise((r) => closed.close(r));
    p.platform.config.liveKit = { url: `ws://127.0.0.1:${port}`, apiKey: 'k', apiSecret: 's'.repeat(32) };
    expect((await post(p.url, '/start-call', { ...CALL, referenceId: chat }, ann)).status).toBe(502);
    expect(((await post(p.url, '/list-active-calls', { ...CALL, referenceIds: [chat] }, ann)).value as any).calls).toEqual([]);
  });
});

if (!liveKitAvailable()) console.warn(`calls.test.ts: skipping the LiveKit server tests: no server at ${liveKitBinary()} (scripts/setup builds it)`);

describe.skipIf(!liveKitAvailable())(`calls against a real LiveKit server (${liveKitBinary()})`, () => {
  let p: RunningPlatform;
  let lk: LiveKitServer;
  let rooms: RoomServiceClient;
  let ann: string;
  let bob: string;
  let cleo: string;
  let annId: bigint;
  let bobId: bigint;
  let annBob: bigint;
  const sockets: { close(): void }[] = [];

  async function social(session: string): Promise<StreamClient> {
    const s = await openStream(p.url, '/stream-social', session, { action: 'subscribe', topic: 'calls' });
    sockets.push(s);
    await s.next((m) => m.topic === 'calls' && m.event === 'subscribed', 'subscribed');
    return s;
  }

  /** Posts a webhook the way the media server signs them (a JWT over the body's SHA-256). */
  async function webhook(body: unknown, secret = lk.apiSecret): Promise<number> {
    const text = JSON.stringify(body);
    const at = new AccessToken(lk.apiKey, secret);
    at.sha256 = createHash('sha256').update(text).digest('base64');
    const res = await fetch(`${p.url}/livekit/webhook`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/webhook+json', Authorization: await at.toJwt() },
      body: text,
    });
    return res.status;
  }

  beforeAll(async () => {
    p = await start();
    // The default empty timeout (a minute) keeps the shared call of the first tests open on a slow machine.
    lk = await startLiveKit({ webhookUrl: `${p.url}/livekit/webhook` });
    p.platform.config.liveKit = { url: lk.url, apiKey: lk.apiKey, apiSecret: lk.apiSecret };
    rooms = new RoomServiceClient(lk.url, lk.apiKey, lk.apiSecret);
    ann = sessionFor(p, 'ann');
    bob = sessionFor(p, 'bob');
    cleo = sessionFor(p, 'cleo');
    annId = p.platform.userIdByUsername('ann')!;
    bobId = p.platform.userIdByUsername('bob')!;
    annBob = chatWith((await post(p.url, '/list-chats', {}, ann)).value, 'bob');
  }, 30_000);
  afterAll(async () => {
    for (const s of sockets) s.close();
    await lk?.stop();
    await p?.close();
  });

  it('starts a call, tells the chat, and gives members a token the server admits', async () => {
    const bobs = await social(bob);
    const started = await post(p.url, '/start-call', { ...CALL, referenceId: annBob }, ann);
    expect(started.status).toBe(200);
    const call = started.value as any;
    expect(call).toMatchObject({ callType: 'chat', referenceId: annBob, createdBy: annId });
    expect(call.startedAt).toBeInstanceOf(Date);
    const ring = await bobs.next((m) => m.topic === 'calls' && m.event === 'call_started');
    expect(ring.data).toEqual({ callId: call.id, userId: annId, referenceId: annBob, callType: 'chat' });
    // A second start in the same chat joins the running call.
    expect(((await post(p.url, '/start-call', { ...CALL, referenceId: annBob }, bob)).value as any).id).toBe(call.id);
    expect((await rooms.listRooms([call.roomName])).map((r) => r.name)).toEqual([call.roomName]);

    const token = (await post(p.url, '/get-call-token', { ...CALL, referenceId: annBob }, bob)).value as any;
    expect(token).toMatchObject({ url: lk.url, roomName: call.roomName, displayName: 'Ann Avery' });
    const grant = claims(token.token);
    expect(grant).toMatchObject({ sub: String(bobId), name: 'Bob Marsh', video: { room: call.roomName, roomJoin: true } });
    // The SDK reads the clock for the expiry, then again for not-before: they may straddle a second.
    expect(grant.exp - grant.nbf - p.platform.config.callTokenTtlSeconds).toBeOneOf([-1, 0]);

    const joined = await signal(lk.url, token.token);
    expect(joined.status).toBe(101);
    expect(joined.join).toMatchObject({ room: { name: call.roomName }, participant: { identity: String(bobId), name: 'Bob Marsh' } });
    const inRoom = await rooms.listParticipants(call.roomName);
    expect(inRoom.map((x) => x.identity)).toEqual([String(bobId)]);
    // Leave before the next tests forge webhooks for bob, so the server's own "aborted" for this
    // signalling-only visit cannot arrive in the middle of them.
    joined.socket!.close();
    while ((await rooms.listParticipants(call.roomName)).length > 0) await new Promise((r) => setTimeout(r, 100));
    await new Promise((r) => setTimeout(r, 300));
  });

  it('refuses tokens to non-members and the server refuses expired or foreign tokens', async () => {
    for (const path of ['/start-call', '/get-call-token']) {
      expect((await post(p.url, path, { ...CALL, referenceId: annBob }, cleo)).status, path).toBe(403);
    }
    expect((await post(p.url, '/get-call-token', { callType: 'chat', referenceId: 12345n }, ann)).status).toBe(404);
    expect((await post(p.url, '/start-call', { callType: 'room', referenceId: annBob }, ann)).status).toBe(400);
    const { calls } = (await post(p.url, '/list-active-calls', { ...CALL, referenceIds: [annBob] }, cleo)).value as any;
    expect(calls).toEqual([]);

    const { roomName } = (await post(p.url, '/get-call-token', { ...CALL, referenceId: annBob }, ann)).value as any;
    const mint = async (secret: string, ttl: string) => {
      const at = new AccessToken(lk.apiKey, secret, { identity: String(annId), ttl });
      at.addGrant({ roomJoin: true, room: roomName });
      return at.toJwt();
    };
    // The server allows a minute of clock skew, so "expired" here means well past it.
    expect((await signal(lk.url, await mint(lk.apiSecret, '-5m'))).status).toBe(401);
    expect((await signal(lk.url, await mint('x'.repeat(43), '5m'))).status).toBe(401);
  });

  it('follows joins and leaves from signed webhooks only', async () => {
    const bobs = await social(bob);
    const { calls } = (await post(p.url, '/list-active-calls', { ...CALL, referenceIds: [annBob] }, ann)).value as any;
    const call = calls[0];
    const event = (name: string, who: bigint, sid = `PA_${who}`) => ({ event: name, id: `EV_${name}_${sid}`, createdAt: '0', room: { name: call.roomName }, participant: { identity: String(who), sid } });

    expect(await webhook(event('participant_joined', annId), 'y'.repeat(43))).toBe(401);
    const forged = await fetch(`${p.url}/livekit/webhook`, { method: 'POST', body: JSON.stringify(event('participant_joined', annId)) });
    expect(forged.status).toBe(401);
    expect(((await post(p.url, '/list-active-calls', { ...CALL, referenceIds: [annBob] }, ann)).value as any).participants).toEqual([]);

    expect(await webhook(event('participant_joined', annId))).toBe(200);
    expect(await webhook(event('participant_joined', bobId))).toBe(200);
    const joined = await bobs.next((m) => m.event === 'participant_joined' && m.data.userId === annId);
    expect(joined.data).toEqual({ callId: call.id, userId: annId, referenceId: annBob, callType: 'chat' });
    const active = (await post(p.url, '/list-active-calls', { ...CALL, referenceIds: [annBob, annBob] }, ann)).value as any;
    expect(active.calls).toHaveLength(1);
    expect(active.participants).toEqual([{ callId: call.id, userId: annId }, { callId: call.id, userId: bobId }]);

    // Bob joins again from another device; the old connection's "left" comes after the new "joined".
    expect(await webhook(event('participant_joined', bobId, 'PA_second'))).toBe(200);
    expect(await webhook(event('participant_left', bobId))).toBe(200);
    expect(((await post(p.url, '/list-active-calls', { ...CALL, referenceIds: [annBob] }, ann)).value as any).participants).toHaveLength(2);
    expect(await webhook(event('participant_left', bobId, 'PA_second'))).toBe(200);
    const left = await bobs.next((m) => m.event === 'participant_left' && m.data.userId === bobId);
    expect(left.data.remainingParticipants).toEqual([annId]);
  });

  it('lets only the caller end the call, which closes the room and tells the chat', async () => {
    const bobs = await social(bob);
    const listener = await openStream(p.url, '/listen-for-call-events', bob);
    sockets.push(listener);
    await listener.next((m) => m.authenticated === true);
    const { calls } = (await post(p.url, '/list-active-calls', { ...CALL, referenceIds: [annBob] }, ann)).value as any;
    const call = calls[0];
    expect((await post(p.url, '/end-call', { callId: call.id }, bob)).status).toBe(403);
    expect((await post(p.url, '/end-call', { callId: 1n }, ann)).status).toBe(404);

    const ended = await post(p.url, '/end-call', { callId: call.id }, ann);
    expect(ended.status).toBe(200);
    expect((ended.value as any).endedAt).toBeInstanceOf(Date);
    const end = await bobs.next((m) => m.event === 'call_ended');
    expect(end.data).toMatchObject({ callId: call.id, userId: annId });
    expect(await listener.next((m) => m.type === 'ended')).toEqual({ type: 'ended', callId: call.id, userId: annId, referenceId: annBob, callType: 'chat' });
    expect(await rooms.listRooms([call.roomName])).toEqual([]);
    expect(((await post(p.url, '/list-active-calls', { ...CALL, referenceIds: [annBob] }, ann)).value as any).calls).toEqual([]);
    expect((await post(p.url, '/get-call-token', { ...CALL, referenceId: annBob }, bob)).status).toBe(404);
  });

  it('ends the call when the server closes its room (a real, signed webhook)', async () => {
    const bobs = await social(bob);
    const call = (await post(p.url, '/start-call', { ...CALL, referenceId: annBob }, ann)).value as any;
    await rooms.deleteRoom(call.roomName);
    const end = await bobs.next((m) => m.event === 'call_ended' && m.data.callId === call.id);
    expect(end.data.userId).toBe(annId);
    expect(((await post(p.url, '/list-active-calls', { ...CALL, referenceIds: [annBob] }, ann)).value as any).calls).toEqual([]);
  });

  it('ends the call when the last one leaves', async () => {
    const call = (await post(p.url, '/start-call', { ...CALL, referenceId: annBob }, bob)).value as any;
    expect(await webhook({ event: 'participant_joined', id: 'EV_last', createdAt: '0', room: { name: call.roomName }, participant: { identity: String(bobId) } })).toBe(200);
    const bobs = await social(bob);
    expect((await post(p.url, '/leave-call', { callId: call.id }, bob)).value).toEqual({ ended: true, remainingParticipants: [] });
    await bobs.next((m) => m.event === 'call_ended' && m.data.callId === call.id);
    expect(await rooms.listRooms([call.roomName])).toEqual([]);
  });
});

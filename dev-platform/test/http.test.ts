import { request } from 'node:http';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { RunningPlatform } from '../src/app.ts';
import { catalogue, operation } from '../src/catalogue.ts';
import { servedOperations } from '../src/coverage.ts';
import { devJson, post, sessionFor, start } from './helpers.ts';

let p: RunningPlatform;
let ann: string;
let annBob: bigint;
beforeAll(async () => {
  p = await start({ maxBodyBytes: 4096 });
  ann = sessionFor(p, 'ann');
  const chats = (await post(p.url, '/list-chats', {}, ann)).value as any;
  annBob = chats.chats.find((c: any) => c.users.some((u: any) => u.username === 'bob')).chat.id;
});
afterAll(() => p.close());

// Taken from the registry rather than named, so serving one more operation cannot turn this stale.
const served = servedOperations();
const unserved = [...catalogue.byName.values()].find((op) => !op.entry.stream && (op.entry.method ?? 'POST') === 'POST' && !served.has(op.name))!;

describe('request checks', () => {
  it.each([
    ['/attempt-otp', { code: '123456', email: 'a@b.cd', token: 't' }, 'code: does not match pattern ^[0-9]{7}$'],
    ['/attempt-otp', { code: '123456', token: 't' }, 'missing required field email'],
    ['/list-chat-messages', { chat: 1n, limit: 0 }, 'limit: below minimum 1'],
    ['/send-chat-message', { chat: 'one', content: 'hi' }, 'chat: expected integer'],
    ['/track-analytic', { action: 'dance' }, 'action: expected one of'],
    ['/get-users', { not: 'a list' }, 'expected array'],
  ])('%s answers 400 with the model text', async (path, body, text) => {
    const r = await post(p.url, path, body, ann);
    expect(r.status).toBe(400);
    expect(r.text.startsWith(text)).toBe(true);
  });

  it('treats a body-less call as no parameters', async () => {
    const r = await post(p.url, '/list-chats', undefined, ann);
    expect(r.status).toBe(200);
  });
});

describe('malformed and hostile requests', () => {
  it.each([
    ['a truncated value', new Uint8Array([0xde, 0x00, 0x02, 0xa1])],
    ['an unknown token', new Uint8Array([0xc1])],
    ['trailing bytes', new Uint8Array([0x80, 0x80])],
    ['an unknown extension', new Uint8Array([0xd4, 0x07, 0x00])],
  ])('answers 400 for %s', async (_name, bytes) => {
    const r = await post(p.url, '/list-chats', bytes, ann);
    expect(r.status).toBe(400);
    expect(r.text).toMatch(/^Malformed MessagePack: /);
  });

  it('never fails inside on random bytes', async () => {
    // Small deterministic generator so a failure can be replayed.
    let seed = 0x2545f491;
    const byte = () => ((seed = (seed * 1103515245 + 12345) >>> 0) >>> 16) & 0xff;
    const statuses = new Set<number>();
    for (let i = 0; i < 120; i++) {
      const bytes = Uint8Array.from({ length: 1 + (byte() % 24) }, byte);
      for (const path of ['/list-chat-messages', '/send-chat-message', '/get-user']) statuses.add((await post(p.url, path, bytes, ann)).status);
    }
    expect([...statuses].every((s) => s === 400 || s === 404 || s === 200 || s === 403)).toBe(true);
  });

  it('answers 413 for an oversized body and keeps serving', async () => {
    const r = await post(p.url, '/send-chat-message', new Uint8Array(5000), ann);
    expect(r.status).toBe(413);
    expect((await post(p.url, '/get-current-user', undefined, ann)).status).toBe(200);
  });

  it.each([
    ['an unknown path', 'POST', '/no-such-operation', 404],
    ['GET on an operation', 'GET', '/get-current-user', 405],
    ['POST on a stream', 'POST', '/listen-for-chat-messages', 426],
    ['an operation not served here', 'POST', unserved.path, 501],
  ])('answers %s with its status', async (_name, method, path, status) => {
    const res = await fetch(p.url + path, { method, headers: { Authorization: `Bearer ${ann}` }, body: method === 'POST' ? new Uint8Array([0xc0]) : undefined });
    expect(res.status).toBe(status);
  });
});

describe('sessions and limits', () => {
  it.each([
    ['no session', undefined],
    ['an unknown session', 'forged-session'],
  ])('answers 401 with %s', async (_name, session) => {
    expect(await post(p.url, '/list-notifications', {}, session)).toMatchObject({ status: 401, text: 'Unauthorized' });
  });

  it('lets anonymous callers use open operations', async () => {
    expect((await post(p.url, '/list-groups-unauthenticated', {})).status).toBe(200);
    expect((await post(p.url, '/get-user', 'ann')).status).toBe(200);
  });

  it('limits per address: the sixth login mail in five minutes is refused', async () => {
    const statuses = [];
    for (let i = 0; i < 6; i++) statuses.push((await post(p.url, '/request-login-email', { email: 'ann@demo.test', captcha: 'x' })).status);
    expect(statuses).toEqual([200, 200, 200, 200, 200, 429]);
    const r = await post(p.url, '/request-login-email', { email: 'ann@demo.test', captcha: 'x' });
    expect(Number(r.headers.get('retry-after'))).toBeGreaterThan(0);
    p.platform.clock.advance(5 * 60_000 + 1);
    expect((await post(p.url, '/request-login-email', { email: 'ann@demo.test', captcha: 'x' })).status).toBe(200);
  });

  it('limits per user: a 31st message in a minute is refused for that user only', async () => {
    const cleo = sessionFor(p, 'cleo');
    const cleoChats = (await post(p.url, '/list-chats', {}, cleo)).value as any;
    const cleoChat = cleoChats.chats[0].chat.id;
    let last = 0;
    for (let i = 0; i < 31; i++) last = (await post(p.url, '/send-chat-message', { chat: cleoChat, content: `m${i}` }, cleo)).status;
    expect(last).toBe(429);
    expect((await post(p.url, '/send-chat-message', { chat: annBob, content: 'still fine' }, ann)).status).toBe(200);
  });
});

describe('browser access', () => {
  it.each([
    ['app://localhost', 'app://localhost'],
    ['http://localhost:5173', 'http://localhost:5173'],
    ['https://evil.test', null],
  ])('preflight from %s', async (origin, allowed) => {
    const res = await fetch(p.url + '/get-current-user', {
      method: 'OPTIONS',
      headers: { Origin: origin, 'Access-Control-Request-Method': 'POST', 'Access-Control-Request-Headers': 'authorization,content-type' },
    });
    expect(res.status).toBe(204);
    expect(res.headers.get('access-control-allow-origin')).toBe(allowed);
    if (allowed) {
      expect(res.headers.get('access-control-allow-credentials')).toBe('true');
      expect(res.headers.get('access-control-allow-headers')).toMatch(/Authorization/);
    }
  });

  it('serves generated pictures for image-delivery addresses, the same for the same id', async () => {
    const a = await fetch(p.url + '/img/dev/avatar-ann/avatar');
    const bytes = new Uint8Array(await a.arrayBuffer());
    expect(a.headers.get('content-type')).toBe('image/png');
    expect([...bytes.subarray(0, 4)]).toEqual([0x89, 0x50, 0x4e, 0x47]);
    const again = new Uint8Array(await (await fetch(p.url + '/img/other/avatar-ann/avatar')).arrayBuffer());
    expect(Buffer.compare(bytes, again)).toBe(0);
    expect((await fetch(p.url + '/img/dev/only-two')).status).toBe(404);
  });

  it('serves the update manifest only once one is put there', async () => {
    const check = (v: string) => fetch(`${p.url}/update-check?target=linux-x86_64&current_version=${v}`);
    expect((await check('1.0.0')).status).toBe(204);
    const manifest = { version: '1.2.0', notes: 'Faster', pub_date: '2026-12-01T00:00:00Z', platforms: { 'linux-x86_64': { url: 'http://127.0.0.1/u.tar.gz', signature: 'sig' } } };
    await devJson(p.url, '/dev/update-manifest', manifest, 'PUT');
    const newer = await check('1.0.0');
    expect(newer.status).toBe(200);
    expect(await newer.json()).toEqual(manifest);
    expect((await check('1.2.0')).status).toBe(204);
    expect((await check('1.10.0')).status).toBe(204);
  });
});

describe('replies match the catalogue models', () => {
  const cases: [string, unknown][] = [
    ['getCurrentUser', undefined],
    ['getUser', 'cleo'],
    ['listGroupsImIn', undefined],
    ['listGroupsUnauthenticated', {}],
    ['listGames', { internal: true }],
    ['trackAnalytic', { action: 'page_view', url: '/groups', data: { from: 'test' } }],
    ['listNotifications', {}],
    ['markNotificationsRead', {}],
    ['listChats', {}],
  ];
  it.each(cases)('%s', async (name, request) => {
    const op = operation(name);
    const r = await post(p.url, op.path, request, ann);
    expect(r.status).toBe(200);
    expect(op.entry.response!.parse(r.value)).toEqual({ tag: 'Ok', value: r.value });
  });

  it('listChatMessages, sendChatMessage and getUsers', async () => {
    const history = await post(p.url, '/list-chat-messages', { chat: annBob, limit: 50 }, ann);
    expect(operation('listChatMessages').entry.response!.parse(history.value).tag).toBe('Ok');
    const sent = await post(p.url, '/send-chat-message', { chat: annBob, content: 'hello <b>bob</b>' }, ann);
    expect(operation('sendChatMessage').entry.response!.parse(sent.value).tag).toBe('Ok');
    const ids = ((await post(p.url, '/list-chats', {}, ann)).value as any).chats[0].users.map((u: any) => u.id);
    const users = await post(p.url, '/get-users', ids);
    expect(operation('getUsers').entry.response!.parse(users.value).tag).toBe('Ok');
    expect((users.value as unknown[]).length).toBe(ids.length);
  });
});

describe('development routes', () => {
  it('are absent outside development mode', async () => {
    const prod = await start({ dev: false, seed: false });
    try {
      expect((await fetch(prod.url + '/dev/mailbox')).status).toBe(404);
      expect((await devJson(prod.url, '/dev/act', { as: 'ann', dm: 'bob', text: 'x' })).status).toBe(404);
    } finally {
      await prod.close();
    }
  });

  it('refuse pages of other sites', async () => {
    const res = await fetch(p.url + '/dev/act', { method: 'POST', headers: { Origin: 'https://evil.test' }, body: JSON.stringify({ as: 'ann', dm: 'bob', text: 'x' }) });
    expect(res.status).toBe(403);
  });

  // A page on a re-pointed name (DNS rebinding) is same-origin to the browser and sends no Origin on a GET.
  it.each([
    ['attacker.example:8787', 403],
    ['127.0.0.1.attacker.example', 403],
    ['localhost.attacker.example', 403],
    ['0.0.0.0', 403],
    ['localhost', 200],
    ['127.0.0.1:8787', 200],
    ['[::1]:8787', 200],
    ['qelt.localhost', 200],
  ])('answer Host %s with %i', async (host, status) => {
    const { port } = new URL(p.url);
    const res = await new Promise<{ status: number; body: string }>((resolve, reject) => {
      const req = request({ host: '127.0.0.1', port, path: '/dev/mailbox', headers: { Host: host } }, (reply) => {
        let body = '';
        reply.on('data', (chunk: Buffer) => (body += chunk.toString()));
        reply.on('end', () => resolve({ status: reply.statusCode ?? 0, body }));
      });
      req.on('error', reject);
      req.end();
    });
    expect(res.status).toBe(status);
    if (status === 403) expect(res.body).not.toContain('code');
  });

  it('act runs an operation as a user with ids as decimal text', async () => {
    const r = await devJson(p.url, '/dev/act', { as: 'bob', op: 'listChatMessages', args: { chat: String(annBob), limit: 2 } });
    expect(r.status).toBe(200);
    expect(r.json.messages).toHaveLength(2);
    expect(r.json.messages[0].chat).toBe(String(annBob));
    expect((await devJson(p.url, '/dev/act', { as: 'bob', op: 'listChatMessages', args: { limit: 2 } })).json).toBe('missing required field chat');
    expect((await devJson(p.url, '/dev/act', { as: 'nobody', dm: 'bob', text: 'x' })).status).toBe(404);
  });
});

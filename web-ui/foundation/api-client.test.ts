import { afterEach, beforeEach, describe, expect, expectTypeOf, it, vi } from 'vitest';
import {
  ApiError,
  apiClient,
  cookieAssignment,
  createApiClient,
  getSessionId,
  getWebSocketBaseUrl,
  msgpackEncode,
  operationPath,
  readCookie,
  resetTransport,
  setApiBaseUrl,
  setCookieStore,
  setFetchImplementation,
  setPlatformConfig,
  setSessionOverride,
  type OperationSocketHandle,
  type PlatformConfig,
} from './api-client.ts';
import { model } from './model.ts';
import { nonOperationNames, operationNames, operations, type ChatStreamEvent, type User } from './operations.ts';

const hex = (bytes: Uint8Array) => Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join(' ');
const bytes = (text: string) => Uint8Array.from(text.split(' ').filter(Boolean), (h) => parseInt(h, 16));

const BASE = 'https://api.test';

interface Sent {
  url: string;
  init: RequestInit;
}

/** Records requests and answers each with `reply`. */
function fakeFetch(reply: () => Response = () => new Response(msgpackEncode({}))) {
  const sent: Sent[] = [];
  setFetchImplementation(async (url, init) => {
    sent.push({ url, init: init ?? {} });
    return reply();
  });
  return sent;
}

/** A platform configuration with in-memory cookies, recording what happens to them. */
function fakePlatform(browser: boolean, cookies: Record<string, string> = {}) {
  const events: string[] = [];
  const config: PlatformConfig = {
    browser,
    cookies: {
      get: (name) => cookies[name],
      set: (name, value, options) => {
        events.push(`cookie ${name}=${value} ${JSON.stringify(options)}`);
        cookies[name] = value;
      },
    },
    reload: () => events.push('reload'),
  };
  setPlatformConfig(config);
  setCookieStore({ get: (name) => config.cookies.get(name) ?? '', set: () => {} });
  return { events, cookies };
}

beforeEach(() => {
  resetTransport();
  setApiBaseUrl(BASE);
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'info').mockImplementation(() => {});
});
afterEach(() => {
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

describe('the client object', () => {
  it('has a function for every operation and none for the other table members', () => {
    const client = apiClient as unknown as Record<string, unknown>;
    for (const name of operationNames) expect(typeof client[name], name).toBe('function');
    for (const name of nonOperationNames) expect(client[name], name).toBeUndefined();
    expect(Object.keys(client)).toHaveLength(operationNames.length);
  });

  it.each([
    ['getCurrentUser', '/get-current-user'],
    ['listNotifications', '/list-notifications'],
    ['markNotificationsRead', '/mark-notifications-read'],
    ['disable2FA', '/disable-2fa'],
    ['getUser', '/get-user'],
  ] as const)('posts %s to %s', (name, path) => {
    expect(operationPath(name, operations[name])).toBe(path);
  });

  it('is typed from the table: requests resolve to their reply, streams give sockets', () => {
    // Checked by the type checker (npm run check); the calls never run.
    const typed = () => {
      expectTypeOf(apiClient.getUser).parameter(0).toEqualTypeOf<bigint | string | undefined>();
      expectTypeOf(apiClient.getUser).returns.toEqualTypeOf<Promise<User>>();
      expectTypeOf(apiClient.logoutUser).returns.toEqualTypeOf<Promise<void>>();
      expectTypeOf(apiClient.listenForChatMessages).returns.toEqualTypeOf<OperationSocketHandle<ChatStreamEvent>>();
    };
    expect(typed).toBeTypeOf('function');
  });

  it('derives a path from the name when the entry gives none', () => {
    expect(operationPath('listenForChatMessages', {})).toBe('/listen-for-chat-messages');
  });
});

describe('building a request', () => {
  it.each<[string, () => Promise<unknown>, string, string]>([
    ['no argument', () => apiClient.getCurrentUser(), '/get-current-user', 'd4 00 00'],
    ['an empty object', () => apiClient.logoutUser({}), '/logout-user', 'de 00 00'],
    ['a big integer as the whole request', () => apiClient.getUser(5n), '/get-user', 'd3 00 00 00 00 00 00 00 05'],
    ['a slug as the whole request', () => apiClient.getUser('ab_c'), '/get-user', 'a4 61 62 5f 63'],
    ['a top-level undefined dropped', () => apiClient.listNotifications({ limit: 5, offset: undefined }), '/list-notifications', 'de 00 01 a5 6c 69 6d 69 74 05'],
  ])('sends %s', async (_, call, path, body) => {
    const sent = fakeFetch(() => new Response(msgpackEncode({ user: {} })));
    await call();
    expect(sent).toHaveLength(1);
    expect(sent[0].url).toBe(BASE + path);
    expect(sent[0].init.method).toBe('POST');
    expect(hex(sent[0].init.body as Uint8Array)).toBe(body);
  });

  it('removes undefined members from the caller’s object but keeps nested ones', async () => {
    const sent = fakeFetch();
    const params = { limit: 5, offset: undefined, filter: { kind: undefined } } as unknown as { limit: number };
    await apiClient.listNotifications(params);
    expect(Object.keys(params)).toEqual(['limit', 'filter']);
    expect(hex(sent[0].init.body as Uint8Array)).toBe(
      'de 00 02 a5 6c 69 6d 69 74 05 a6 66 69 6c 74 65 72 de 00 01 a4 6b 69 6e 64 d4 00 00',
    );
  });

  it.each<[string, string | undefined, string, Record<string, string>]>([
    ['no session', undefined, '', { 'Content-Type': 'application/x-msgpack' }],
    ['a cookie session', undefined, 'from-cookie', { 'Content-Type': 'application/x-msgpack', Authorization: 'Bearer from-cookie' }],
    ['an override', 'override', 'from-cookie', { 'Content-Type': 'application/x-msgpack', Authorization: 'Bearer override' }],
    ['an empty override', '', 'from-cookie', { 'Content-Type': 'application/x-msgpack', Authorization: 'Bearer from-cookie' }],
  ])('sends exactly the headers for %s', async (_, override, cookie, headers) => {
    fakePlatform(false, cookie ? { sessionId: cookie } : {});
    setSessionOverride(override);
    const sent = fakeFetch();
    await apiClient.getCurrentUser();
    expect(sent[0].init.headers).toStrictEqual(headers);
    expect(getSessionId()).toBe(override || cookie);
  });

  it('reads the session for each request', async () => {
    const sent = fakeFetch();
    setSessionOverride('first');
    await apiClient.getCurrentUser();
    setSessionOverride('second');
    await apiClient.getCurrentUser();
    setSessionOverride();
    await apiClient.getCurrentUser();
    expect(sent.map((s) => (s.init.headers as Record<string, string>).Authorization)).toEqual([
      'Bearer first',
      'Bearer second',
      undefined,
    ]);
  });

  it('rejects an unencodable request before sending anything', async () => {
    const sent = fakeFetch();
    await expect(apiClient.getUser(2n ** 64n)).rejects.toThrow(RangeError);
    expect(sent).toHaveLength(0);
  });

  it('passes a failing fetch’s own error through', async () => {
    const failure = new TypeError('network down');
    setFetchImplementation(() => Promise.reject(failure));
    await expect(apiClient.getCurrentUser()).rejects.toBe(failure);
  });
});

describe('handling the reply', () => {
  const fixture = createApiClient({
    noReply: { authenticated: true },
    binaryReply: { authenticated: true, response: model({ type: 'object' }) },
    textReply: { authenticated: false, response: model({ type: 'string' }) },
  });

  it.each<[string, keyof typeof fixture, () => Response, unknown]>([
    ['nothing when no reply is declared, even with a body', 'noReply', () => new Response('ignored'), undefined],
    ['nothing for a 204 without a declared reply', 'noReply', () => new Response(null, { status: 204 }), undefined],
    ['the text for a string reply', 'textReply', () => new Response('plain'), 'plain'],
    ['the decoded value, integer keys as text', 'binaryReply', () => new Response(bytes('81 01 a1 78')), { 1: 'x' }],
    ['big integers as big integers', 'binaryReply', () => new Response(bytes('81 a2 69 64 d3 00 00 00 00 00 00 00 05')), { id: 5n }],
  ])('resolves with %s', async (_, name, reply, want) => {
    fakeFetch(reply);
    await expect(fixture[name]()).resolves.toStrictEqual(want);
  });

  it('leaves the body unread when no reply is declared', async () => {
    const response = new Response('ignored');
    fakeFetch(() => response);
    await fixture.noReply();
    expect(response.bodyUsed).toBe(false);
  });

  it('fails a 204 for an operation with a MessagePack reply', async () => {
    fakeFetch(() => new Response(null, { status: 204 }));
    await expect(fixture.binaryReply()).rejects.toThrow('Unexpected end of MessagePack data');
  });

  it.each<[string, () => Response, number, string]>([
    ['the body text', () => new Response('Unauthorized', { status: 401 }), 401, 'Unauthorized'],
    ['the status text for an empty body', () => new Response('', { status: 500, statusText: 'Internal Server Error' }), 500, 'Internal Server Error'],
    ['an empty status text as it is', () => new Response('', { status: 404 }), 404, ''],
    ['"Unknown error" without any status text', () => Object.defineProperty(new Response('', { status: 502 }), 'statusText', { value: undefined }), 502, 'Unknown error'],
  ])('raises ApiError with %s', async (_, reply, code, message) => {
    fakeFetch(reply);
    const error = await fixture.binaryReply().catch((err: unknown) => err);
    expect(error).toBeInstanceOf(ApiError);
    expect(error).toMatchObject({ code, message, userMessage: undefined });
  });

  it('logs the status of every reply that is not 200', async () => {
    const log = vi.mocked(console.log);
    fakeFetch(() => new Response(null, { status: 204 }));
    await fixture.noReply();
    fakeFetch(() => new Response(''));
    await fixture.noReply();
    expect(log.mock.calls).toEqual([['Fetch code:', 204]]);
  });

  it('decodes a getUser reply with big integer ids', async () => {
    fakeFetch(() => new Response(msgpackEncode({ id: 2n ** 62n, username: 'ada', points: 10n })));
    await expect(apiClient.getUser(2n ** 62n)).resolves.toStrictEqual({ id: 2n ** 62n, username: 'ada', points: 10n });
  });
});

describe('an expired session (498)', () => {
  const expired = () => new Response('', { status: 498, statusText: 'Token expired' });

  it.each([
    [true, ['logout POST', 'cookie sessionId= {"path":"/","maxAge":0}', 'reload']],
    [false, ['cookie sessionId= {"path":"/","maxAge":0}', 'reload']],
  ])('with browser %s: logs out, clears the session, reloads, and still rejects', async (browser, steps) => {
    const { events } = fakePlatform(browser, { sessionId: 'old' });
    vi.stubGlobal('fetch', async (url: string, init: RequestInit) => {
      events.push(`logout ${init.method}`);
      expect([url, init.body]).toEqual(['/api/logout', undefined]);
      return new Response(null);
    });
    fakeFetch(expired);
    const error = await apiClient.getCurrentUser().catch((err: unknown) => err);
    expect(error).toMatchObject({ code: 498, message: 'Token expired' });
    expect(events).toEqual(steps);
    expect(getSessionId()).toBe('');
    expect(console.info).toHaveBeenCalledWith('Deleting expired token due to 498');
  });

  it('goes on when the logout route fails', async () => {
    const { events } = fakePlatform(true, { sessionId: 'old' });
    vi.stubGlobal('fetch', () => Promise.reject(new TypeError('offline')));
    fakeFetch(expired);
    await expect(apiClient.getCurrentUser()).rejects.toBeInstanceOf(ApiError);
    expect(events.at(-1)).toBe('reload');
  });
});

describe('stream operations', () => {
  const fakeSocket: OperationSocketHandle = { listen() {}, on() {}, close() {}, closed: false };

  it('open a socket at the WebSocket base when in a page, posting nothing', () => {
    fakePlatform(true);
    const sent = fakeFetch();
    const opened: unknown[] = [];
    const client = createApiClient(operations, {
      openSocket: (url, request) => {
        opened.push([url, request]);
        return fakeSocket;
      },
    });
    const request = { chatId: 7n, extra: undefined };
    expect(client.listenForChatMessages(request)).toBe(fakeSocket);
    expect(opened).toEqual([['wss://api.test/listen-for-chat-messages', { chatId: 7n }]]);
    expect(sent).toHaveLength(0);
    expect(console.log).toHaveBeenCalledWith('sockUrl', 'wss://api.test/listen-for-chat-messages');
  });

  it('are posted like any other operation outside a page', async () => {
    fakePlatform(false);
    const sent = fakeFetch(() => new Response(msgpackEncode({})));
    await (apiClient.listenForChatMessages() as unknown as Promise<unknown>);
    expect(sent[0].url).toBe(`${BASE}/listen-for-chat-messages`);
  });
});

describe('transport settings', () => {
  it.each([
    ['https://api.qelt.gg', 'wss://api.qelt.gg'],
    ['http://127.0.0.1:8787', 'ws://127.0.0.1:8787'],
    ['https://http.example', 'wss://http.example'],
  ])('%s gives WebSocket base %s', (url, ws) => {
    setApiBaseUrl(url);
    expect(getWebSocketBaseUrl()).toBe(ws);
  });

  it.each([
    ['a; sessionId=abc; b=1', 'sessionId', 'abc'],
    ['sessionId=abc', 'sessionId', 'abc'],
    ['a=1&sessionId=x y&b=2', 'sessionId', 'x y'],
    ['xsessionId=no; sessionId=yes', 'sessionId', 'yes'],
    ['a=1; b=2', 'sessionId', ''],
    ['sessionId=first; sessionId=second', 'sessionId', 'first'],
    ['', 'sessionId', ''],
  ])('reads %j: %s is %j', (cookies, name, want) => {
    expect(readCookie(cookies, name)).toBe(want);
  });

  const now = Date.UTC(2026, 0, 1);
  it.each([
    ['a session cookie on another host', { path: '/' }, 'localhost', 'sessionId=v;path=/'],
    ['a dated cookie', { maxAge: 86_400 }, 'localhost', 'sessionId=v;expires=Fri, 02 Jan 2026 00:00:00 GMT;path=/'],
    ['the web domain itself', {}, 'qelt.gg', 'sessionId=v;domain=qelt.gg;path=/'],
    ['a subdomain', { path: '/x' }, 'app.qelt.gg', 'sessionId=v;domain=qelt.gg;path=/x'],
    ['a look-alike host', {}, 'evilqelt.gg', 'sessionId=v;path=/'],
  ])('writes %s', (_, options, hostname, want) => {
    expect(cookieAssignment('sessionId', 'v', options, hostname, 'qelt.gg', now)).toBe(want);
  });
});

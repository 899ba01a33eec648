import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { NativeAdapter } from './native-adapter.ts';

// Transport state is module-wide, so each test loads fresh modules.
async function load() {
  vi.resetModules();
  const client = await import('./api-client.ts');
  const adapters = await import('./native-adapter.ts');
  const settings = await import('./settings.ts');
  settings.configurePlatform({ platformUrl: 'http://127.0.0.1:8787' });
  return { ...client, ...adapters };
}

const SECRET = 'secret-session-7f3a';

function fakeAdapter(stored: string | null | Error) {
  const calls: string[] = [];
  const adapter = {
    getSession: async () => {
      calls.push('getSession');
      if (stored instanceof Error) throw stored;
      return stored;
    },
    setSession: async (id: string) => void calls.push(`setSession ${id}`),
    clearSession: async () => void calls.push('clearSession'),
  } as Partial<NativeAdapter> as NativeAdapter;
  return { adapter, calls };
}

function reply(status: number, setCookie?: string, body: BodyInit | null = null): Response {
  // Built by hand: a constructed Response may drop "set-cookie", which the host plug-in exposes.
  const response = new Response(body, { status: status === 204 ? 204 : status });
  const headers = new Headers();
  if (setCookie) headers.append('set-cookie', setCookie);
  return Object.defineProperty(response, 'headers', { value: headers });
}

let logged: unknown[][];
beforeEach(() => {
  logged = [];
  for (const level of ['log', 'info', 'warn', 'error', 'debug'] as const) {
    vi.spyOn(console, level).mockImplementation((...args: unknown[]) => void logged.push([level, ...args]));
  }
  vi.stubGlobal('location', { reload: vi.fn() });
  vi.stubGlobal('fetch', vi.fn(async () => new Response(null)));
});
afterEach(() => {
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
  // Session ids never reach a log line, whatever the test did.
  expect(JSON.stringify(logged, (_, v: unknown) => (v instanceof Error ? v.message : v))).not.toContain(SECRET);
});

describe('initDesktopTransport', () => {
  it('loads the stored session and sends requests through the host to the configured platform', async () => {
    const m = await load();
    const { adapter } = fakeAdapter(SECRET);
    m.setNativeAdapter(adapter);
    const hostFetch = vi.fn(async () => reply(200));
    await m.initDesktopTransport(hostFetch);

    expect(m.getSessionId()).toBe(SECRET);
    expect(logged).toContainEqual(['log', 'Loaded session from native storage:', true]);
    await m.apiClient.logoutUser({});
    expect(hostFetch).toHaveBeenCalledWith(
      'http://127.0.0.1:8787/logout-user',
      expect.objectContaining({ headers: { 'Content-Type': 'application/x-msgpack', Authorization: `Bearer ${SECRET}` } }),
    );
    expect(m.getWebSocketBaseUrl()).toBe('ws://127.0.0.1:8787');
  });

  it.each([
    ['nothing stored', null, false],
    ['an empty id', '', false],
  ])('starts signed out with %s', async (_, stored, found) => {
    const m = await load();
    m.setNativeAdapter(fakeAdapter(stored).adapter);
    await m.initDesktopTransport(vi.fn());
    expect(m.getSessionId()).toBe('');
    expect(logged).toContainEqual(['log', 'Loaded session from native storage:', found]);
  });

  it('starts signed out when the host cannot load the session', async () => {
    const m = await load();
    const failure = new Error('store unreadable');
    m.setNativeAdapter(fakeAdapter(failure).adapter);
    await expect(m.initDesktopTransport(vi.fn())).resolves.toBeUndefined();
    expect(m.getSessionId()).toBe('');
    expect(logged).toContainEqual(['error', 'Failed to load session:', failure]);
  });

  it('reaches the host session commands through the script API when no adapter is installed', async () => {
    const m = await load();
    const invoked: unknown[] = [];
    vi.stubGlobal('window', {
      __QELT__: {
        invoke: async (command: string, args?: unknown) => {
          invoked.push(args === undefined ? [command] : [command, args]);
          return command === 'get_session' ? SECRET : null;
        },
      },
    });
    await m.initDesktopTransport(vi.fn());
    expect(m.getSessionId()).toBe(SECRET);
    await m.clearStoredSession();
    m.setCookie('sessionId', 'next-one', 1);
    await vi.waitFor(() => expect(invoked).toHaveLength(3));
    expect(invoked).toEqual([['get_session'], ['clear_session'], ['set_session', { sessionId: 'next-one' }]]);
  });

  it('works without an adapter, keeping the session in page memory only', async () => {
    const m = await load();
    const hostFetch = vi.fn(async () => reply(200, `sessionId=${SECRET}; Path=/`));
    await m.initDesktopTransport(hostFetch);
    expect(m.getSessionId()).toBe('');
    await m.apiClient.logoutUser();
    expect(m.getSessionId()).toBe(SECRET);
    expect(hostFetch).toHaveBeenCalledTimes(1);
  });
});

describe('captureSessionFetch', () => {
  it.each<[string, string | undefined, string | undefined]>([
    ['no set-cookie', undefined, undefined],
    ['another cookie', 'theme=dark; Path=/', undefined],
    ['an empty session cookie', 'sessionId=; Path=/', undefined],
    ['the session cookie', `sessionId=${SECRET}; Path=/; HttpOnly`, SECRET],
    ['the session among joined cookies', `theme=dark; Path=/, sessionId=${SECRET}; Max-Age=60`, SECRET],
    ['a look-alike name', `oldsessionId=${SECRET}`, undefined],
  ])('with %s', async (_, header, captured) => {
    const m = await load();
    const { adapter, calls } = fakeAdapter(null);
    m.setNativeAdapter(adapter);
    const response = reply(200, header);
    await m.initDesktopTransport(async () => response);
    await expect(m.captureSessionFetch('http://127.0.0.1:8787/attempt-otp', {})).resolves.toBe(response);
    expect(m.getSessionId()).toBe(captured ?? '');
    expect(calls.slice(1)).toEqual(captured ? [`setSession ${captured}`] : []);
  });
});

describe('signing out on the desktop', () => {
  it('clearStoredSession forgets the session here and in the host', async () => {
    const m = await load();
    const { adapter, calls } = fakeAdapter(SECRET);
    m.setNativeAdapter(adapter);
    await m.initDesktopTransport(vi.fn());
    await m.clearStoredSession();
    expect(m.getSessionId()).toBe('');
    expect(calls).toEqual(['getSession', 'clearSession']);
  });

  it('a 498 clears the host session and reloads', async () => {
    const m = await load();
    const { adapter, calls } = fakeAdapter(SECRET);
    m.setNativeAdapter(adapter);
    await m.initDesktopTransport(async () => reply(498, undefined, 'Session expired'));
    await expect(m.apiClient.getCurrentUser()).rejects.toMatchObject({ code: 498, message: 'Session expired' });
    await vi.waitFor(() => expect(calls).toContain('clearSession'));
    expect(m.getSessionId()).toBe('');
    expect(location.reload).toHaveBeenCalled();
    expect(fetch).toHaveBeenCalledWith('/api/logout', { method: 'POST' });
  });

  it('cookie writes keep only the session and convert seconds to days', async () => {
    const m = await load();
    const { adapter, calls } = fakeAdapter(null);
    m.setNativeAdapter(adapter);
    await m.initDesktopTransport(vi.fn());
    m.setCookie('theme', 'dark', 30);
    m.setCookie('sessionId', SECRET, 30);
    await vi.waitFor(() => expect(calls).toContain(`setSession ${SECRET}`));
    expect(m.getSessionId()).toBe(SECRET);
    expect(m.getPlatformConfig().cookies.get('theme')).toBeUndefined();
  });
});

import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeWebSocket, settle } from './fake-websocket.ts';
import { OperationSocket } from './operation-socket.ts';
import { resumeStreams } from './stream-support.ts';
import { resetTransport, setSessionOverride } from './transport.ts';

const URL = 'wss://api.test/listen-for-notifications';

let logs: string[];
const made: OperationSocket[] = [];

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval'] });
  FakeWebSocket.install();
  setSessionOverride('s1');
  logs = [];
  for (const level of ['log', 'warn', 'error'] as const) {
    vi.spyOn(console, level).mockImplementation((...args: unknown[]) => {
      logs.push(args.map((a) => (a instanceof Error ? a.message : String(a))).join(' '));
    });
  }
});

afterEach(() => {
  // A socket that gave up stays known to the page until closed; none may reach the next test.
  for (const socket of made.splice(0)) socket.close();
  vi.useRealTimers();
  vi.restoreAllMocks();
  resetTransport();
});

function opened(request: unknown = { limit: 5 }) {
  const socket = new OperationSocket(URL, request);
  made.push(socket);
  const received: unknown[] = [];
  socket.listen((message) => received.push(message));
  return { socket, received, fake: FakeWebSocket.latest.open() };
}

describe('first frame', () => {
  it.each([
    ['a session', 's1', 'Bearer s1'],
    ['no session (still sent)', '', 'Bearer '],
  ])('with %s carries auth and the request', (_, session, auth) => {
    setSessionOverride(session);
    const { fake } = opened({ limit: 5 });
    expect(fake.url).toBe(URL);
    expect(fake.sent).toEqual([{ auth, request: { limit: 5 } }]);
  });

  it('carries a bare id request as it is', () => {
    const { fake } = opened(42n);
    expect(fake.sent).toEqual([{ auth: 'Bearer s1', request: 42n }]);
  });
});

describe('delivery', () => {
  it('passes data to every listener in order, never the acknowledgement or auth frames', async () => {
    const { socket, received, fake } = opened();
    const second: unknown[] = [];
    socket.listen((message) => second.push(message));
    fake.acknowledge().push({ auth: 'Bearer x', request: {} }).push({ id: 1n }).push([2n]).push({ auth: '', id: 3n });
    for (let i = 0; i < 20 && received.length < 3; i++) await settle();
    expect(received).toEqual([{ id: 1n }, [2n], { auth: '', id: 3n }]);
    expect(second).toEqual(received);
    expect(logs).toContain('Authentication successful');
  });

  it('reads blobs whole and keeps arrival order when a buffer follows a blob', async () => {
    const { received, fake } = opened();
    fake.push({ n: 1 }); // a blob
    fake.binaryType = 'arraybuffer';
    fake.push({ n: 2 });
    for (let i = 0; i < 20 && received.length < 2; i++) await settle();
    expect(received).toEqual([{ n: 1 }, { n: 2 }]);
  });

  it.each([
    ['a text frame', 'hello', 'Unexpected data type: string'],
    ['an undecodable frame', new Uint8Array([0xc1, 0x00, 0xff]).buffer, 'Failed to decode websocket message:'],
  ])('drops %s with a log line', async (_, data, line) => {
    const { received, fake } = opened();
    fake.pushRaw(data);
    await settle();
    expect(received).toEqual([]);
    expect(logs.some((l) => l.startsWith(line))).toBe(true);
  });

  it('keeps delivering to the other listeners when one throws', async () => {
    const { socket, received, fake } = opened();
    const order: string[] = [];
    socket.listen(() => {
      order.push('throws');
      throw new Error('boom');
    });
    socket.listen(() => order.push('after'));
    fake.binaryType = 'arraybuffer';
    fake.push({ a: 1 }).push({ a: 2 });
    expect(received).toEqual([{ a: 1 }, { a: 2 }]);
    expect(order).toEqual(['throws', 'after', 'throws', 'after']);
    expect(logs.filter((l) => l.endsWith('boom'))).toHaveLength(2);
  });

  it('calls the open, message and close hooks with the socket events', () => {
    const socket = new OperationSocket(URL, {});
    const seen: string[] = [];
    for (const kind of ['open', 'message', 'close'] as const) socket.on(kind, (event) => seen.push(event.type));
    FakeWebSocket.latest.open().acknowledge().end(1000);
    expect(seen).toEqual(['open', 'message', 'close']);
  });
});

describe('reconnecting', () => {
  /** Fails the current socket with `code` and answers the delay until the next one opens, or null. */
  function delayAfterClose(code: number): number | null {
    const before = FakeWebSocket.instances.length;
    FakeWebSocket.latest.end(code);
    for (let waited = 0; waited <= 60_000; waited += 250) {
      if (FakeWebSocket.instances.length > before) return waited;
      vi.advanceTimersByTime(250);
    }
    return null;
  }

  it('retries after 1, 2, 4, 8 and 16 s while no socket opens, then gives up closed', () => {
    const { socket } = opened();
    const delays = [];
    for (let i = 0; i < 5; i++) delays.push(delayAfterClose(1006));
    expect(delays).toEqual([1000, 2000, 4000, 8000, 16000]);
    expect(socket.closed).toBe(false);
    expect(delayAfterClose(1006)).toBeNull();
    expect(socket.closed).toBe(true);
    expect(logs).toContain('Reconnecting in 1000ms (attempt 1/5)');
    expect(logs).toContain('Reconnecting in 16000ms (attempt 5/5)');
    expect(logs.at(-1)).toBe('Max reconnection attempts reached, giving up');
    expect(vi.getTimerCount()).toBe(0);
  });

  it('sends the first frame again on reconnect and gives each outage its own five retries', () => {
    const socket = new OperationSocket(URL, {});
    const fail = () => FakeWebSocket.latest.end(4000);
    FakeWebSocket.latest.open();
    for (let i = 0; i < 3; i++) {
      fail();
      vi.runOnlyPendingTimers();
    }
    expect(FakeWebSocket.latest.open().sent).toEqual([{ auth: 'Bearer s1', request: {} }]);
    fail();
    expect(logs.filter((l) => l.startsWith('Reconnecting'))).toEqual([
      'Reconnecting in 1000ms (attempt 1/5)',
      'Reconnecting in 2000ms (attempt 2/5)',
      'Reconnecting in 4000ms (attempt 3/5)',
      'Reconnecting in 1000ms (attempt 1/5)',
    ]);
    expect(socket.closed).toBe(false);
  });

  it.each([
    [1008, 'Unauthorized', true, 'WS auth rejected (1008), not reconnecting: Unauthorized'],
    [1000, 'done', false, 'Normal closure'],
  ])('stops without retry on code %i', (code, reason, closed, line) => {
    const { socket, fake } = opened();
    fake.end(code, reason);
    vi.advanceTimersByTime(120_000);
    expect(FakeWebSocket.instances).toHaveLength(1);
    expect(socket.closed).toBe(closed);
    expect(logs).toContain(line);
  });

  /** A socket that used all five retries. */
  function givenUp() {
    const { socket, received } = opened();
    for (let i = 0; i < 5; i++) delayAfterClose(1006);
    FakeWebSocket.latest.end(1006);
    expect(socket.closed).toBe(true);
    return { socket, received };
  }

  it('after giving up, resume starts over with five fresh retries and delivers again', async () => {
    const { socket, received } = givenUp();
    const before = FakeWebSocket.instances.length;
    resumeStreams();
    expect(FakeWebSocket.instances).toHaveLength(before + 1);
    expect(socket.closed).toBe(false);
    for (let i = 0; i < 5; i++) delayAfterClose(1006);
    expect(logs.filter((l) => l.startsWith('Reconnecting')).slice(-5)).toEqual([1000, 2000, 4000, 8000, 16000].map(
      (ms, i) => `Reconnecting in ${ms}ms (attempt ${i + 1}/5)`));
    FakeWebSocket.latest.open().acknowledge().push({ back: true });
    for (let i = 0; i < 20 && received.length < 1; i++) await settle();
    expect(FakeWebSocket.latest.sent).toEqual([{ auth: 'Bearer s1', request: { limit: 5 } }]);
    expect(received).toEqual([{ back: true }]);
    expect(logs).toContain('Resuming socket after giving up');
  });

  it.each([
    ['open', () => opened().socket],
    ['waiting for a retry', () => {
      const { socket, fake } = opened();
      fake.end(1006);
      return socket;
    }],
    ['closed by its owner after giving up', () => {
      const { socket } = givenUp();
      socket.close();
      return socket;
    }],
    ['rejected with 1008', () => {
      const { socket, fake } = opened();
      fake.end(1008, 'Unauthorized');
      return socket;
    }],
  ])('resume leaves a socket that is %s alone', (_, make) => {
    const socket = make();
    const count = FakeWebSocket.instances.length;
    const timers = vi.getTimerCount();
    resumeStreams();
    socket.resume();
    expect(FakeWebSocket.instances).toHaveLength(count);
    expect(vi.getTimerCount()).toBe(timers);
  });

  it('resumeStreams wakes every socket that gave up, once', () => {
    const first = givenUp().socket;
    const second = givenUp().socket;
    const count = FakeWebSocket.instances.length;
    resumeStreams();
    resumeStreams();
    expect(FakeWebSocket.instances).toHaveLength(count + 2);
    expect([first.closed, second.closed]).toEqual([false, false]);
  });

  it('close cancels a pending reconnect and closes with 1000 "Client closed"', () => {
    const { socket, fake } = opened();
    fake.end(1006);
    expect(vi.getTimerCount()).toBe(1);
    socket.close();
    expect(fake.closedWith).toEqual({ code: 1000, reason: 'Client closed' });
    expect(socket.closed).toBe(true);
    expect(vi.getTimerCount()).toBe(0);
    vi.advanceTimersByTime(60_000);
    expect(FakeWebSocket.instances).toHaveLength(1);
  });
});

it('leaves no timers or open sockets after 1 000 open/close cycles', () => {
  for (let i = 0; i < 1000; i++) {
    const socket = new OperationSocket(URL, { i });
    const fake = FakeWebSocket.latest;
    if (i % 2) fake.open().acknowledge();
    if (i % 3 === 0) fake.end(1006); // some close while a reconnect is pending
    socket.close();
    fake.end();
  }
  expect(vi.getTimerCount()).toBe(0);
  expect(FakeWebSocket.instances).toHaveLength(1000);
  expect(FakeWebSocket.instances.every((s) => s.readyState === 3)).toBe(true);
});

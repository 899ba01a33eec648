// Streams that gave up come back when the page has a reason to expect the platform again: the
// network returns, or the window is shown or focused.
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { FakeWebSocket } from './fake-websocket.ts';
import { OperationSocket } from './operation-socket.ts';
import { SLOW_WAKE_MS } from './stream-support.ts';
import { resetTransport, setSessionOverride } from './transport.ts';
import { UnifiedStream } from './unified-stream.ts';

let made: OperationSocket[] = [];

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
  FakeWebSocket.install();
  setSessionOverride('s1');
  for (const level of ['log', 'warn'] as const) vi.spyOn(console, level).mockImplementation(() => {});
});

afterEach(() => {
  for (const socket of made) socket.close();
  made = [];
  vi.useRealTimers();
  vi.restoreAllMocks();
  resetTransport();
});

/** Lets the latest socket's five retries fail; each runs before the slow wake of one given up earlier. */
function failThroughRetries(): void {
  for (let i = 0; i < 5; i++) {
    vi.advanceTimersToNextTimer();
    FakeWebSocket.latest.end(1006);
  }
}

/** An open socket that then fails through all five retries. */
function givenUp(): OperationSocket {
  const socket = new OperationSocket('wss://api.test/listen-for-chat-messages', null);
  made.push(socket);
  FakeWebSocket.latest.open().end(1006);
  failThroughRetries();
  expect(socket.closed).toBe(true);
  return socket;
}

const setVisibility = (state: DocumentVisibilityState) =>
  Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => state });

it.each([
  ['the network comes back', () => window.dispatchEvent(new Event('online')), 1],
  ['the window gets the focus', () => window.dispatchEvent(new Event('focus')), 1],
  ['the window is shown', () => {
    setVisibility('visible');
    document.dispatchEvent(new Event('visibilitychange'));
  }, 1],
  ['the window is hidden', () => {
    setVisibility('hidden');
    document.dispatchEvent(new Event('visibilitychange'));
  }, 0],
])('a socket that gave up opens again when %s', (_, happen, opens) => {
  const socket = givenUp();
  const before = FakeWebSocket.instances.length;
  happen();
  expect(FakeWebSocket.instances.length - before).toBe(opens);
  expect(socket.closed).toBe(opens === 0);
});

it('listens to the page only while a socket waits', () => {
  const add = vi.spyOn(window, 'addEventListener');
  const remove = vi.spyOn(window, 'removeEventListener');
  const socket = givenUp();
  givenUp();
  expect(add.mock.calls.map(([type]) => type)).toEqual(['online', 'focus']);
  window.dispatchEvent(new Event('online'));
  expect(socket.closed).toBe(false);
  expect(remove.mock.calls.map(([type]) => type)).toEqual(['online', 'focus']);
});

it('tries again after a quiet minute when nothing else wakes a socket that gave up', () => {
  const socket = givenUp();
  const before = FakeWebSocket.instances.length;
  vi.advanceTimersByTime(SLOW_WAKE_MS - 1);
  expect(FakeWebSocket.instances.length).toBe(before);
  vi.advanceTimersByTime(1);
  expect(FakeWebSocket.instances.length - before).toBe(1);
  expect(socket.closed).toBe(false);
  // Failing again runs the whole back-off and then waits another quiet minute.
  FakeWebSocket.latest.end(1006);
  failThroughRetries();
  expect(socket.closed).toBe(true);
  expect(vi.getTimerCount()).toBe(1);
  socket.close();
  expect(vi.getTimerCount()).toBe(0);
});

it('tries the social stream at once when the window gets the focus during a long back-off, and then waits no longer', () => {
  const stream = new UnifiedStream({ url: 'wss://api.test/stream-social' });
  FakeWebSocket.latest.open().end(1006);
  // Four failed tries: still its own back-off, nothing wakes it.
  for (let i = 0; i < 3; i++) {
    vi.advanceTimersToNextTimer();
    FakeWebSocket.latest.end(1006);
  }
  window.dispatchEvent(new Event('focus'));
  expect(FakeWebSocket.instances.length).toBe(4);
  // The fifth: the next try is up to half a minute away, and the focus brings it now.
  vi.advanceTimersToNextTimer();
  FakeWebSocket.latest.end(1006);
  const before = FakeWebSocket.instances.length;
  window.dispatchEvent(new Event('focus'));
  expect(FakeWebSocket.instances.length - before).toBe(1);
  // Connecting now: nothing is left waiting, and a second wake opens nothing more.
  window.dispatchEvent(new Event('focus'));
  expect(FakeWebSocket.instances.length - before).toBe(1);
  stream.close();
  expect(vi.getTimerCount()).toBe(0);
});

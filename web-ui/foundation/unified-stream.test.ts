import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeWebSocket } from './fake-websocket.ts';
import { createSocialStream, getSocialStream, resetSocialStream, type SocialStream } from './social-stream.ts';
import { resetTransport, setApiBaseUrl, setSessionOverride } from './transport.ts';
import { reconnectDelay, subscriptionKey, UnifiedStream, type UnifiedStreamOptions } from './unified-stream.ts';

const URL = 'wss://api.test/stream-social';
const PING = { action: 'ping' };
const AUTH = { auth: 'Bearer s1', request: PING };

let logs: string[];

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
  resetSocialStream();
  vi.useRealTimers();
  vi.restoreAllMocks();
  resetTransport();
});

function stream(options: Partial<UnifiedStreamOptions> = {}) {
  return new UnifiedStream({ url: URL, ...options });
}

const authenticate = () => FakeWebSocket.latest.open().acknowledge();
const event = (topic: string, extra: object = {}) => ({ topic, event: 'message_new', ts: 1, ...extra });

describe('subscription keys', () => {
  it.each([
    ['notifications', {}, 'notifications'],
    ['chat', { chatId: 42n }, 'chat.42'],
    ['viewers', { streamId: 7n, chatId: 3n }, 'viewers.3.7'],
    ['stage', { channelId: 9n, userId: 5n, groupId: 6n }, 'stage.9'],
    ['chat', { chatId: '', predictionId: null, streamId: undefined }, 'chat'],
    ['chat', { chatId: { toString: 1 }, streamId: true }, 'chat'],
  ])('%s %o has key %s', (topic, parameters, key) => {
    expect(subscriptionKey(topic, parameters)).toBe(key);
  });
});

describe('authentication', () => {
  it('sends the session with a ping first and is connected only after the acknowledgement', () => {
    const onOpen = vi.fn();
    const onEvent = vi.fn();
    const s = stream({ onOpen, onEvent });
    const handler = vi.fn();
    s.onTopic('system', handler);
    FakeWebSocket.latest.open();
    expect(FakeWebSocket.latest.sent).toEqual([AUTH]);
    expect(FakeWebSocket.latest.binaryType).toBe('arraybuffer');
    expect(s.connected).toBe(false);
    FakeWebSocket.latest.acknowledge();
    expect(s.connected).toBe(true);
    expect(onOpen).toHaveBeenCalledOnce();
    expect(handler).not.toHaveBeenCalled();
    expect(onEvent).not.toHaveBeenCalled();
    expect(logs).toEqual(['[UnifiedStream] Sent auth', '[UnifiedStream] Authenticated']);
  });

  it.each([
    ['a socket that accepts 1008', false, 1008],
    ['a page socket that refuses client code 1008', true, 1000],
  ])('without a session closes itself "No session" and stays closed (%s)', (_, browserRules, code) => {
    FakeWebSocket.browserCloseRules = browserRules;
    setSessionOverride('');
    const s = stream();
    const fake = FakeWebSocket.latest.open();
    expect(fake.sent).toEqual([]);
    expect(fake.closedWith).toEqual({ code, reason: 'No session' });
    fake.end();
    vi.advanceTimersByTime(10 * 60_000);
    expect(FakeWebSocket.instances).toHaveLength(1);
    expect(s.connected).toBe(false);
    expect(logs).toContain('[UnifiedStream] No session ID, cannot authenticate');
  });

  it('does not reconnect after the server rejects the session with 1008', () => {
    const onClose = vi.fn();
    stream({ onClose });
    authenticate().end(1008, 'Session expired');
    vi.advanceTimersByTime(10 * 60_000);
    expect(FakeWebSocket.instances).toHaveLength(1);
    expect(onClose).toHaveBeenCalledOnce();
    expect(logs).toContain('[UnifiedStream] auth rejected (1008), not reconnecting: Session expired');
  });
});

describe('subscriptions', () => {
  const frames = () => FakeWebSocket.instances.flatMap((s) => s.sent);

  it('share one server subscription per key; the last unsubscribe sends the frame', () => {
    const s = stream();
    authenticate();
    s.subscribe('chat', { chatId: 42n });
    s.subscribe('chat', { chatId: 42n });
    s.subscribe('chat', { chatId: 43n });
    s.unsubscribe('chat', { chatId: 42n });
    s.unsubscribe('chat', { chatId: 99n }); // unknown: nothing
    expect(frames().slice(1)).toEqual([
      { action: 'subscribe', topic: 'chat', chatId: 42n },
      { action: 'subscribe', topic: 'chat', chatId: 43n },
    ]);
    s.unsubscribe('chat', { chatId: 42n });
    expect(frames().at(-1)).toEqual({ action: 'unsubscribe', topic: 'chat', chatId: 42n });
  });

  it('queue before authentication and are sent after it, and again after every reconnect', () => {
    vi.spyOn(Math, 'random').mockReturnValue(0.5);
    const s = stream();
    s.subscribe('chat', { chatId: 42n });
    s.subscribe('calls');
    expect(logs).toEqual(['[UnifiedStream] Queued subscription: chat.42', '[UnifiedStream] Queued subscription: calls']);
    FakeWebSocket.latest.open();
    expect(FakeWebSocket.latest.sent).toEqual([AUTH]); // nothing before the acknowledgement
    const expected = [AUTH, { action: 'subscribe', topic: 'chat', chatId: 42n }, { action: 'subscribe', topic: 'calls' }];
    for (let connection = 0; connection < 3; connection++) {
      FakeWebSocket.latest.acknowledge();
      expect(FakeWebSocket.latest.sent).toEqual(expected);
      FakeWebSocket.latest.end(1006);
      expect(s.connected).toBe(false);
      vi.runOnlyPendingTimers();
      FakeWebSocket.latest.open();
    }
    expect(FakeWebSocket.instances).toHaveLength(4);
  });

  it('drop frames sent while the socket is not open, with the log line', () => {
    const s = stream();
    expect(s.ping()).toBe(false);
    expect(logs).toEqual(['[UnifiedStream] Socket not ready, queueing message']);
    authenticate();
    expect(s.ping()).toBe(true);
    expect(FakeWebSocket.latest.sent.at(-1)).toEqual(PING);
  });
});

describe('messages', () => {
  it('go to every handler of their topic, then to onEvent; other values are ignored', () => {
    const seen: string[] = [];
    const s = stream({ onEvent: (m) => seen.push(`onEvent ${m.topic}`) });
    s.onTopic('chat', () => {
      seen.push('first');
      throw new Error('handler bug');
    });
    const remove = s.onTopic('chat', (m) => seen.push(`second ${String(m.chatId)}`));
    s.onTopic('calls', () => seen.push('calls'));
    const fake = authenticate();
    fake.push(event('chat', { chatId: 1n }));
    remove();
    fake.push(event('chat', { chatId: 2n }));
    fake.push({ topic: 'chat' }).push({ event: 'pong' }).push([1, 2]).push('text');
    fake.push({ topic: { toString: 1 }, event: 'message_new' }).push({ topic: 'chat', event: 7 });
    fake.pushRaw('text frame').pushRaw(new Uint8Array([0xc1]).buffer);
    expect(seen).toEqual(['first', 'second 1', 'onEvent chat', 'first', 'onEvent chat']);
    expect(logs).toContain('[UnifiedStream] Handler failed: handler bug');
    expect(logs).toContain('[UnifiedStream] Unexpected data type: string');
    expect(logs.some((l) => l.startsWith('[UnifiedStream] Failed to decode message:'))).toBe(true);
  });

  it('report socket errors to the log and onError', () => {
    const onError = vi.fn();
    stream({ onError });
    FakeWebSocket.latest.onerror?.({ type: 'error' });
    expect(onError).toHaveBeenCalledOnce();
    expect(logs[0]).toMatch(/^\[UnifiedStream\] Error:/);
  });
});

describe('reconnecting', () => {
  it.each([
    [0, 0, 750],
    [0, 1, 1250],
    [1, 0, 1500],
    [1, 1, 2500],
    [5, 0, 22_500],
    [5, 1, 37_500],
    [40, 1, 37_500],
  ])('retry %i with random %d waits %i ms', (retries, random, delay) => {
    expect(reconnectDelay(retries, random)).toBe(delay);
  });

  it('waits with doubling, jittered, capped delays without a limit, and counts from 0 again after authenticating', () => {
    let random = 0;
    vi.spyOn(Math, 'random').mockImplementation(() => random);
    stream();
    const waits: number[] = [];
    const failAndWait = () => {
      const before = FakeWebSocket.instances.length;
      FakeWebSocket.latest.end(1006);
      let waited = 0;
      while (FakeWebSocket.instances.length === before) {
        vi.advanceTimersByTime(250);
        waited += 250;
      }
      waits.push(waited);
    };
    for (let i = 0; i < 8; i++) {
      random = i % 2; // alternate the two extremes of the jitter
      failAndWait();
    }
    expect(waits).toEqual([750, 2500, 3000, 10_000, 12_000, 37_500, 22_500, 37_500]);
    authenticate();
    random = 0;
    failAndWait();
    expect(waits.at(-1)).toBe(750);
    expect(logs).toContain('[UnifiedStream] Reconnecting in 37500ms (attempt 8)');
  });

  it('sends a ping every 30 s while open and stops when the socket closes', () => {
    stream();
    const fake = authenticate();
    vi.advanceTimersByTime(90_000);
    expect(fake.sent).toEqual([AUTH, PING, PING, PING]);
    fake.end(1000);
    expect(vi.getTimerCount()).toBe(0);
  });
});

describe('close', () => {
  it('cancels timers, closes with 1000 "Client closed" and forgets handlers and subscriptions', () => {
    const s = stream();
    const handler = vi.fn();
    s.onTopic('chat', handler);
    s.subscribe('chat', { chatId: 1n });
    const fake = authenticate();
    s.close();
    expect(fake.closedWith).toEqual({ code: 1000, reason: 'Client closed' });
    expect(s.connected).toBe(false);
    expect(vi.getTimerCount()).toBe(0);
    // Late events of the old socket change nothing.
    fake.push(event('chat')).end(1006);
    vi.advanceTimersByTime(60_000);
    expect(handler).not.toHaveBeenCalled();
    expect(FakeWebSocket.instances).toHaveLength(1);
  });

  it('from onOpen leaves no keep-alive running and sends no subscriptions', () => {
    const s: UnifiedStream = stream({ onOpen: () => s.close() });
    s.subscribe('calls');
    const fake = authenticate();
    expect(vi.getTimerCount()).toBe(0);
    expect(fake.sent).toEqual([AUTH]);
  });

  it.each([
    ['an authenticated socket', () => authenticate(), [1000]],
    ['a socket still connecting', () => FakeWebSocket.latest, [1000]],
    ['a socket that already failed (reported then, not again)', () => authenticate().end(1006), [1006]],
  ])('tells onClose about the end of %s once', (_, setUp, codes) => {
    const onClose = vi.fn();
    const s = stream({ onClose });
    const fake = setUp();
    s.close();
    fake.end();
    expect(onClose.mock.calls.map((call) => (call[0] as { code: number }).code)).toEqual(codes);
    if (codes[0] === 1000) expect(onClose).toHaveBeenCalledWith({ code: 1000, reason: 'Client closed' });
  });

  it('cancels a pending reconnect', () => {
    const s = stream();
    authenticate().end(1006);
    expect(vi.getTimerCount()).toBe(1);
    s.close();
    expect(vi.getTimerCount()).toBe(0);
  });

  it('leaves no timers or open sockets after 1 000 open/close cycles', () => {
    for (let i = 0; i < 1000; i++) {
      const s = stream();
      const fake = FakeWebSocket.latest;
      if (i % 2) authenticate();
      s.subscribe('chat', { chatId: BigInt(i) });
      if (i % 3 === 0) fake.end(1006);
      s.close();
      fake.end();
    }
    expect(vi.getTimerCount()).toBe(0);
    expect(FakeWebSocket.instances).toHaveLength(1000);
    expect(FakeWebSocket.instances.every((s) => s.readyState === 3)).toBe(true);
  });
});

describe('social stream', () => {
  type Pair = [subscribe: keyof SocialStream, unsubscribe: keyof SocialStream, topic: string, parameter?: string];
  const pairs: Pair[] = [
    ['subscribeNotifications', 'unsubscribeNotifications', 'notifications'],
    ['subscribeChat', 'unsubscribeChat', 'chat', 'chatId'],
    ['subscribeTyping', 'unsubscribeTyping', 'typing', 'chatId'],
    ['subscribePresence', 'unsubscribePresence', 'presence'],
    ['subscribeFeed', 'unsubscribeFeed', 'feed'],
    ['subscribeLikes', 'unsubscribeLikes', 'likes'],
    ['subscribeViewers', 'unsubscribeViewers', 'viewers', 'streamId'],
    ['subscribePredictions', 'unsubscribePredictions', 'predictions', 'predictionId'],
    ['subscribeStage', 'unsubscribeStage', 'stage', 'channelId'],
    ['subscribeCalls', 'unsubscribeCalls', 'calls'],
  ];

  it.each(pairs)('%s / %s use topic "%s"', (subscribe, unsubscribe, topic, parameter) => {
    const social = createSocialStream(stream());
    const fake = authenticate();
    const handler = vi.fn();
    const args = parameter ? [7n] : [];
    const parameters = parameter ? { [parameter]: 7n } : {};
    const remove = (social[subscribe] as (...a: unknown[]) => () => void)(...args, handler);
    fake.push(event(topic)).push(event('system'));
    expect(handler).toHaveBeenCalledExactlyOnceWith(event(topic));
    (social[unsubscribe] as (...a: unknown[]) => void)(...args);
    fake.push(event(topic)); // unsubscribing leaves the handler in place
    expect(handler).toHaveBeenCalledTimes(2);
    remove();
    fake.push(event(topic));
    expect(handler).toHaveBeenCalledTimes(2);
    expect(fake.sent.slice(1)).toEqual([
      { action: 'subscribe', topic, ...parameters },
      { action: 'unsubscribe', topic, ...parameters },
    ]);
  });

  it('is one stream per page at the WebSocket base, with onSystem, ping, connected and close', () => {
    setApiBaseUrl('https://platform.test');
    const social = getSocialStream();
    expect(getSocialStream()).toBe(social);
    const fake = FakeWebSocket.latest;
    expect(FakeWebSocket.instances).toHaveLength(1);
    expect(fake.url).toBe('wss://platform.test/stream-social');
    const system = vi.fn();
    social.onSystem(system);
    fake.open().acknowledge();
    expect(social.connected).toBe(true);
    social.ping();
    fake.push({ topic: 'system', event: 'pong', ts: 5 });
    expect(system).toHaveBeenCalledOnce();
    expect(fake.sent.at(-1)).toEqual(PING);
    social.close();
    expect(social.connected).toBe(false);
    expect(fake.closedWith?.code).toBe(1000);
  });
});

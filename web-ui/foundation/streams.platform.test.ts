// The client's stream operations and the social stream against the local platform
// (dev-platform, in-memory database, seeded demo world).

import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import WebSocket from 'ws';
import { startPlatform, type RunningPlatform } from '../../dev-platform/src/app.ts';
import { apiClient } from './api-client.ts';
import type { NotificationRecord } from './operations.ts';
import { getSocialStream, resetSocialStream } from './social-stream.ts';
import { setWebSocketImplementation, type WebSocketConstructor } from './stream-support.ts';
import { browserPlatformConfig, resetTransport, setApiBaseUrl, setPlatformConfig, setSessionOverride } from './transport.ts';
import type { TopicMessage } from './unified-stream.ts';

let running: RunningPlatform;

async function until(condition: () => boolean, what: string, timeoutMs = 20_000): Promise<void> {
  const deadline = Date.now() + timeoutMs;
  while (!condition()) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 5));
  }
}

async function devAct(body: unknown): Promise<{ chatId: string | number }> {
  const response = await fetch(`${running.url}/dev/act`, { method: 'POST', body: JSON.stringify(body) });
  if (!response.ok) throw new Error(`dev act failed: ${response.status} ${await response.text()}`);
  return (await response.json()) as { chatId: string | number };
}

beforeAll(async () => {
  running = await startPlatform({ port: 0, memory: true, seed: true, quiet: true, demoReplyMs: 0 });
  setWebSocketImplementation(WebSocket as unknown as WebSocketConstructor);
}, 60_000);

afterAll(async () => {
  setWebSocketImplementation(undefined);
  await running?.close();
});

afterEach(() => {
  resetSocialStream();
  vi.restoreAllMocks();
  resetTransport();
});

function signInAs(username: string): void {
  for (const level of ['log', 'warn', 'error'] as const) vi.spyOn(console, level).mockImplementation(() => {});
  setApiBaseUrl(running.url);
  // Streams open only where the client runs in a page; this test stands in for one.
  setPlatformConfig({ ...browserPlatformConfig(), browser: true });
  const id = running.platform.userIdByUsername(username);
  if (id === undefined) throw new Error(`no user ${username}`);
  setSessionOverride(running.platform.createSession(id));
}

describe('against the local platform', { timeout: 30_000 }, () => {
  it('apiClient.listenForNotifications() delivers notifications pushed to the user', async () => {
    signInAs('ann');
    const socket = apiClient.listenForNotifications();
    const received: NotificationRecord[] = [];
    let frames = 0;
    socket.on('message', () => frames++);
    socket.listen((notification) => received.push(notification));
    await until(() => frames === 1, 'the acknowledgement');
    expect(received).toEqual([]);

    await devAct({ as: 'ann', notify: { title: 'Hello', body: 'from the test' } });
    await until(() => received.length === 1, 'the notification');
    expect(received[0]).toMatchObject({ title: 'Hello', body: 'from the test' });
    socket.close();
    expect(socket.closed).toBe(true);
  });

  it('a stream operation with a refused session closes for good', async () => {
    signInAs('ann');
    setSessionOverride('not-a-session');
    const socket = apiClient.listenForChatMessages();
    await until(() => socket.closed, 'the rejection');
  });

  it('the social stream delivers chat messages of a subscribed chat', async () => {
    signInAs('bob');
    const { chatId } = await devAct({ as: 'ann', dm: 'bob', text: 'first' });
    const social = getSocialStream();
    const events: TopicMessage[] = [];
    social.subscribeChat(BigInt(chatId), (message) => events.push(message));
    await until(() => events.some((m) => m.event === 'subscribed'), 'the subscription');

    await devAct({ as: 'ann', dm: 'bob', text: 'second' });
    await until(() => events.some((m) => m.event === 'message_new'), 'the new message');
    const message = events.find((m) => m.event === 'message_new')!;
    expect(message.chatId).toBe(BigInt(chatId));
    expect(JSON.stringify(message.data, (_, v: unknown) => (typeof v === 'bigint' ? String(v) : v))).toContain('second');
    expect(social.connected).toBe(true);
  });
});

// Both stream clients against a real WebSocket server on loopback (the `ws` package), with
// real timers: the waits below are the clients' own first retry delays.

import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import WebSocket, { WebSocketServer, type RawData } from 'ws';
import type { AddressInfo } from 'node:net';
import { msgpackDecode, msgpackEncode } from './msgpack.ts';
import { OperationSocket } from './operation-socket.ts';
import { setWebSocketImplementation, type WebSocketConstructor } from './stream-support.ts';
import { resetTransport, setSessionOverride } from './transport.ts';
import { UnifiedStream, type TopicMessage } from './unified-stream.ts';

/** A stream server speaking the platform's framing; each connection records its frames. */
class StreamServer {
  readonly connections: { socket: WebSocket; frames: unknown[] }[] = [];
  private wss!: WebSocketServer;
  port = 0;

  /** Called with each connection after its first frame was accepted (and acknowledged). */
  onAuthenticated: (socket: WebSocket, first: { auth: string; request: unknown }) => void = () => {};

  async start(port = 0): Promise<this> {
    this.wss = new WebSocketServer({ host: '127.0.0.1', port });
    await new Promise<void>((resolve, reject) => {
      this.wss.once('listening', resolve);
      this.wss.once('error', reject);
    });
    this.port = (this.wss.address() as AddressInfo).port;
    this.wss.on('connection', (socket) => {
      const connection = { socket, frames: [] as unknown[] };
      this.connections.push(connection);
      socket.on('message', (data: RawData, isBinary) => {
        const frame = isBinary ? msgpackDecode(data as Buffer) : (data as Buffer).toString();
        connection.frames.push(frame);
        if (connection.frames.length > 1) return;
        const first = frame as { auth: string; request: unknown };
        if (first.auth !== 'Bearer good') return socket.close(1008, 'Unauthorized');
        socket.send(msgpackEncode({ authenticated: true }));
        this.onAuthenticated(socket, first);
      });
    });
    return this;
  }

  url(path: string): string {
    return `ws://127.0.0.1:${this.port}${path}`;
  }

  get clientCount(): number {
    return this.wss.clients.size;
  }

  /** Stops listening and drops every client without a close frame (an outage, code 1006). */
  async stop(): Promise<void> {
    for (const client of this.wss.clients) client.terminate();
    await new Promise<void>((resolve) => this.wss.close(() => resolve()));
  }
}

const send = (socket: WebSocket, value: unknown) => socket.send(msgpackEncode(value));

async function until(condition: () => boolean, what: string, timeoutMs = 20_000): Promise<void> {
  const deadline = Date.now() + timeoutMs;
  while (!condition()) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 5));
  }
}

let server: StreamServer;

beforeAll(() => setWebSocketImplementation(WebSocket as unknown as WebSocketConstructor));
afterAll(() => setWebSocketImplementation(undefined));

beforeEach(async () => {
  for (const level of ['log', 'warn', 'error'] as const) vi.spyOn(console, level).mockImplementation(() => {});
  setSessionOverride('good');
  server = await new StreamServer().start();
});

afterEach(async () => {
  vi.restoreAllMocks();
  resetTransport();
  await server.stop();
});

describe('OperationSocket', { timeout: 30_000 }, () => {
  it('authenticates, delivers data only, and follows the server close codes', async () => {
    server.onAuthenticated = (socket) => {
      send(socket, { auth: 'Bearer echo' });
      socket.send('a text frame');
      send(socket, { id: BigInt(server.connections.length) });
    };
    const socket = new OperationSocket(server.url('/listen-for-notifications'), { limit: 5 });
    const received: unknown[] = [];
    socket.listen((message) => received.push(message));
    await until(() => received.length === 1, 'the first message');
    expect(received).toEqual([{ id: 1n }]);
    expect(server.connections[0].frames).toEqual([{ auth: 'Bearer good', request: { limit: 5 } }]);

    server.connections[0].socket.close(4001, 'try again');
    await until(() => received.length === 2, 'a message after reconnecting');
    expect(received).toEqual([{ id: 1n }, { id: 2n }]);
    expect(server.connections[1].frames).toEqual([{ auth: 'Bearer good', request: { limit: 5 } }]);

    server.connections[1].socket.close(1008, 'Session ended');
    await until(() => socket.closed, 'the rejection');
    await new Promise((resolve) => setTimeout(resolve, 1_200)); // past the first retry delay
    expect(server.connections).toHaveLength(2);
  });

  it('is rejected for good when the session is refused', async () => {
    setSessionOverride('');
    const socket = new OperationSocket(server.url('/listen-for-notifications'), undefined);
    await until(() => socket.closed, 'the rejection');
    expect(server.connections[0].frames).toEqual([{ auth: 'Bearer ', request: undefined }]);
  });

  it('stops after a normal server close and after its own close', async () => {
    server.onAuthenticated = (socket) => socket.close(1000, 'done');
    const first = new OperationSocket(server.url('/a'), {});
    await until(() => server.clientCount === 0 && server.connections.length === 1, 'the server close');
    const second = new OperationSocket(server.url('/b'), {});
    server.onAuthenticated = () => second.close();
    await until(() => server.connections.length === 2 && server.clientCount === 0, 'the client close');
    await new Promise((resolve) => setTimeout(resolve, 1_200));
    expect(server.connections).toHaveLength(2);
    expect([first.closed, second.closed]).toEqual([false, true]);
  });
});

describe('UnifiedStream', { timeout: 30_000 }, () => {
  it('keeps its subscriptions across a server restart', async () => {
    const events: TopicMessage[] = [];
    const stream = new UnifiedStream({ url: () => server.url('/stream-social') });
    stream.subscribe('chat', { chatId: 42n });
    stream.onTopic('chat', (message) => events.push(message));
    const subscribed = (i: number) => server.connections[i]?.frames.length === 2;
    await until(() => subscribed(0), 'the queued subscription');
    expect(server.connections[0].frames).toEqual([
      { auth: 'Bearer good', request: { action: 'ping' } },
      { action: 'subscribe', topic: 'chat', chatId: 42n },
    ]);
    expect(stream.connected).toBe(true);

    const port = server.port;
    await server.stop();
    await until(() => !stream.connected, 'the outage');
    server = await new StreamServer().start(port);
    await until(() => subscribed(0), 'the subscription after the restart');
    expect(server.connections[0].frames[1]).toEqual({ action: 'subscribe', topic: 'chat', chatId: 42n });
    send(server.connections[0].socket, { topic: 'chat', event: 'message_new', chatId: 42n, ts: 1 });
    await until(() => events.length === 1, 'the topic message');
    expect(events[0]).toEqual({ topic: 'chat', event: 'message_new', chatId: 42n, ts: 1 });

    stream.close();
    await until(() => server.clientCount === 0, 'the client close');
  });

  it('is rejected for good with 1008', async () => {
    setSessionOverride('bad');
    const onClose = vi.fn();
    new UnifiedStream({ url: server.url('/stream-social'), onClose });
    await until(() => onClose.mock.calls.length === 1, 'the rejection');
    expect((onClose.mock.calls[0][0] as CloseEvent).code).toBe(1008);
    await new Promise((resolve) => setTimeout(resolve, 1_300)); // past the longest first retry
    expect(server.connections).toHaveLength(1);
  });
});

it('leaves no sockets or timers behind after 1 000 open/close cycles', { timeout: 60_000 }, async () => {
  const resources = () => {
    const counts: Record<string, number> = {};
    for (const kind of process.getActiveResourcesInfo()) counts[kind] = (counts[kind] ?? 0) + 1;
    return { sockets: counts.TCPSocketWrap ?? 0, timers: counts.Timeout ?? 0 };
  };
  const before = resources();
  for (let batch = 0; batch < 20; batch++) {
    const opened: Promise<void>[] = [];
    for (let i = 0; i < 50; i++) {
      opened.push(
        new Promise<void>((resolve) => {
          if (i % 2) {
            const socket = new OperationSocket(server.url('/listen'), { i });
            socket.on('message', () => {
              socket.close();
              resolve();
            });
          } else {
            const stream = new UnifiedStream({ url: server.url('/stream-social'), onOpen: () => (stream.close(), resolve()) });
            stream.subscribe('chat', { chatId: BigInt(i) });
          }
        }),
      );
    }
    await Promise.all(opened);
  }
  await until(() => server.clientCount === 0, 'every connection to end');
  await until(() => resources().sockets <= before.sockets, 'every client socket to be released');
  expect(server.connections).toHaveLength(1000);
  expect(resources().timers).toBeLessThanOrEqual(before.timers);
});

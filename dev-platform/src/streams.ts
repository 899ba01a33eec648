import type { IncomingMessage, Server } from 'node:http';
import type { Duplex } from 'node:stream';
import { WebSocketServer, type RawData, type WebSocket } from 'ws';
import { msgpackDecode, msgpackEncode } from '../../web-ui/foundation/msgpack.ts';
import { catalogue, type Operation, type ParsingModel } from './catalogue.ts';
import { ApiFailure } from './failure.ts';
import { remoteIp } from './http-util.ts';
import type { Platform } from './platform.ts';
import type { Caller, StreamSession } from './registry.ts';
import { originAllowed } from './origins.ts';

const AUTH_TIMEOUT_MS = 10_000;
const HEARTBEAT_MS = 30_000;

// Close codes. 1008 tells the client not to reconnect: right for a missing or bad session
// and for a request that will never pass, which reconnecting would only repeat.
const POLICY = 1008;
const BAD_DATA = 1007;
const UNSUPPORTED = 1003;

function reason(text: string): string {
  // A close reason must fit in 123 bytes.
  const bytes = Buffer.from(text, 'utf8');
  return bytes.length <= 123 ? text : bytes.subarray(0, 120).toString('utf8') + '...';
}

function refuse(socket: Duplex, status: number, text: string): void {
  socket.end(`HTTP/1.1 ${status} ${text}\r\nConnection: close\r\nContent-Type: text/plain\r\nContent-Length: ${Buffer.byteLength(text)}\r\n\r\n${text}`);
}

function asBytes(data: RawData): Uint8Array {
  if (Array.isArray(data)) return Buffer.concat(data);
  return data instanceof ArrayBuffer ? new Uint8Array(data) : data;
}

function checked(model: ParsingModel | undefined, value: unknown): { ok: true; value: unknown } | { ok: false; error: string } {
  if (!model) return { ok: true, value };
  const isObject = model.type === 'object' || (model.type === undefined && model.properties !== undefined);
  if (value === undefined && isObject && !model.required?.length) value = {};
  const result = model.parse(value);
  return result.tag === 'Ok' ? { ok: true, value } : { ok: false, error: result.error };
}

/** One stream socket: waits for the first frame, authenticates, then hands over to the operation's handler. */
function serve(platform: Platform, op: Operation, ws: WebSocket, ip: string): void {
  let session: StreamSession | undefined;
  let closed = false;
  let forget = () => {};
  const send = (value: unknown) => {
    if (ws.readyState === ws.OPEN) ws.send(msgpackEncode(value));
  };
  const authTimer = setTimeout(() => ws.close(POLICY, 'No authentication frame'), AUTH_TIMEOUT_MS);
  authTimer.unref();

  const first = (frame: unknown) => {
    const record = frame as { auth?: unknown; request?: unknown } | null;
    if (typeof record !== 'object' || record === null || Array.isArray(record)) return ws.close(BAD_DATA, 'First frame must be a map');
    const token = typeof record.auth === 'string' ? /^Bearer\s+(\S+)\s*$/i.exec(record.auth)?.[1] : undefined;
    const state = platform.resolveSession(token);
    const caller: Caller = { ip };
    if (state.state === 'valid') {
      caller.user = state.user;
      caller.session = token;
      // Ending the session ends its streams too; 1008 keeps the client from reconnecting with it.
      forget = platform.trackSocket({ session: token!, user: state.user, close: (text) => ws.close(POLICY, text) });
    } else if (op.entry.authenticated) {
      return ws.close(POLICY, state.state === 'expired' ? 'Session expired' : 'Unauthorized');
    }
    const request = checked(op.entry.request, record.request);
    if (!request.ok) return ws.close(POLICY, reason(request.error));
    const handler = platform.registry.streams.get(op.name);
    if (!handler) return ws.close(POLICY, reason(`${op.name} is not available on the development platform`));
    send({ authenticated: true });
    try {
      session = handler(request.value, caller, send, platform, (text) => ws.close(POLICY, reason(text)));
    } catch (err) {
      const text = err instanceof ApiFailure ? err.message : 'Internal error';
      if (!(err instanceof ApiFailure)) console.error(`${op.name} stream failed:`, err);
      return ws.close(err instanceof ApiFailure ? POLICY : 1011, reason(text));
    }
    if (closed) session.close();
  };

  const later = (frame: unknown) => {
    if (!session?.onFrame) return;
    const tweak = typeof op.entry.stream === 'object' ? op.entry.stream.tweakRequest : undefined;
    const request = checked(tweak, frame);
    if (!request.ok) {
      send({ topic: 'system', event: 'error', data: { message: request.error }, ts: platform.clock.now() });
      return;
    }
    session.onFrame(request.value);
  };

  ws.on('message', (data, isBinary) => {
    const authenticating = session === undefined;
    if (!isBinary) {
      if (authenticating) ws.close(UNSUPPORTED, 'Frames must be binary MessagePack');
      return;
    }
    let frame: unknown;
    try {
      frame = msgpackDecode(asBytes(data));
    } catch (err) {
      if (authenticating) ws.close(BAD_DATA, reason(`Malformed MessagePack: ${(err as Error).message}`));
      else send({ topic: 'system', event: 'error', data: { message: `Malformed MessagePack: ${(err as Error).message}` }, ts: platform.clock.now() });
      return;
    }
    if (authenticating) {
      clearTimeout(authTimer);
      first(frame);
    } else {
      later(frame);
    }
  });
  ws.on('close', () => {
    closed = true;
    forget();
    clearTimeout(authTimer);
    session?.close();
  });
  ws.on('error', () => ws.terminate());
}

/** Serves every stream operation of the catalogue at its own path on the HTTP server. */
export function attachStreams(platform: Platform, server: Server): { close(): void } {
  const wss = new WebSocketServer({ noServer: true, maxPayload: platform.config.maxFrameBytes });
  const alive = new WeakSet<WebSocket>();

  server.on('upgrade', (req: IncomingMessage, socket: Duplex, head: Buffer) => {
    const path = new URL(req.url ?? '/', 'http://localhost').pathname;
    const op = catalogue.byPath.get(path);
    if (!op || !op.entry.stream) return refuse(socket, 404, 'Not Found');
    // Browsers always send Origin; other clients cannot be driven by a foreign page.
    const origin = req.headers.origin;
    if (origin !== undefined && !originAllowed(platform, origin)) return refuse(socket, 403, 'Forbidden');
    wss.handleUpgrade(req, socket, head, (ws) => {
      alive.add(ws);
      ws.on('pong', () => alive.add(ws));
      serve(platform, op, ws, remoteIp(req));
    });
  });

  const heartbeat = setInterval(() => {
    for (const ws of wss.clients) {
      if (!alive.has(ws)) {
        ws.terminate();
        continue;
      }
      alive.delete(ws);
      ws.ping();
    }
  }, HEARTBEAT_MS);
  heartbeat.unref();

  return {
    close() {
      clearInterval(heartbeat);
      for (const ws of wss.clients) ws.close(1001, 'Server stopping');
      wss.close();
    },
  };
}

import { createServer, type IncomingMessage, type Server, type ServerResponse } from 'node:http';
import type { AddressInfo } from 'node:net';
import { msgpackDecode, msgpackEncode } from '../../web-ui/foundation/msgpack.ts';
import { catalogue, periodMs, type Operation } from './catalogue.ts';
import { handleDevRoute } from './dev-routes.ts';
import { ApiFailure } from './failure.ts';
import { handleGifService } from './gifs.ts';
import { bearerOf, cookieOf, isLoopback, readBody, readJson, remoteIp, sendJson, sendText } from './http-util.ts';
import { pictureFor, uploadedPicture } from './images.ts';
import { handleCallWebhook } from './ops/calls.ts';
import { handleUpload } from './ops/uploads.ts';
import { handleClip } from './ops/clips.ts';
import { handleCheckout } from './ops/shop.ts';
import { originAllowed } from './origins.ts';
import type { Platform } from './platform.ts';
import type { Caller } from './registry.ts';
import { serveStatic } from './static.ts';
import { attachStreams } from './streams.ts';
import { handleSticker } from './stickers.ts';
import { serveTerms } from './terms.ts';
import { updateFor } from './updates.ts';
import { handleVideo } from './videos.ts';

const SESSION_COOKIE_DAYS = 365;

export interface RunningServer {
  url: string;
  server: Server;
  close(): Promise<void>;
}

function sessionCookie(sessionId: string, maxAgeSeconds: number): string {
  return `sessionId=${sessionId}; Path=/; Max-Age=${maxAgeSeconds}; SameSite=Lax`;
}

/** Who is calling; refuses with 401/498 when the operation needs a session it does not have. */
function callerOf(platform: Platform, req: IncomingMessage, op: Operation): Caller {
  const caller: Caller = { ip: remoteIp(req) };
  const bearer = bearerOf(req);
  const session = platform.resolveSession(bearer);
  if (session.state === 'valid') {
    caller.user = session.user;
    caller.session = bearer;
  } else if (op.entry.authenticated) {
    if (session.state === 'expired') throw new ApiFailure(498, 'Session expired');
    throw new ApiFailure(401, 'Unauthorized');
  }
  return caller;
}

function enforceRateLimit(platform: Platform, op: Operation, caller: Caller): void {
  const limit = op.entry.rateLimit;
  if (!limit || !platform.config.rateLimits) return;
  const who = limit.scope === 'user' && caller.user !== undefined ? `user:${caller.user}` : `ip:${caller.ip}`;
  const wait = platform.limiter.take(`${op.name}|${who}`, limit.requests, periodMs(limit.period));
  if (wait > 0) throw new ApiFailure(429, 'Too many requests', { 'Retry-After': String(Math.ceil(wait / 1000)) });
}

async function handleOperation(platform: Platform, op: Operation, req: IncomingMessage, res: ServerResponse): Promise<void> {
  const body = await readBody(req, platform.config.maxBodyBytes);
  let request: unknown;
  if (body.length > 0) {
    try {
      request = msgpackDecode(body);
    } catch (err) {
      throw new ApiFailure(400, `Malformed MessagePack: ${(err as Error).message}`);
    }
  }
  const caller = callerOf(platform, req, op);
  enforceRateLimit(platform, op, caller);
  const result = await platform.invoke(op, request, caller);
  const headers: Record<string, string | number> = {};
  const sessionId = (result as { sessionId?: unknown } | undefined)?.sessionId;
  if (typeof sessionId === 'string') headers['Set-Cookie'] = sessionCookie(sessionId, SESSION_COOKIE_DAYS * 86_400);
  if (result === undefined) {
    res.writeHead(200, { 'Content-Length': 0, ...headers });
    res.end();
    return;
  }
  const encoded = msgpackEncode(result);
  res.writeHead(200, { 'Content-Type': 'application/x-msgpack', 'Content-Length': encoded.length, ...headers });
  res.end(encoded);
}

/** Same-origin routes of the web site: they work on the `sessionId` cookie, so a foreign page may not call them. */
async function handleSiteRoute(platform: Platform, path: string, req: IncomingMessage, res: ServerResponse): Promise<void> {
  const origin = req.headers.origin;
  if (req.method !== 'POST') throw new ApiFailure(405, 'Method not allowed');
  if (origin !== undefined && !originAllowed(platform, origin)) throw new ApiFailure(403, 'Origin not allowed');
  if (path === '/api/logout') {
    const current = cookieOf(req, 'sessionId');
    if (current) platform.endSession(current);
    sendJson(res, 200, { success: true }, { 'Set-Cookie': sessionCookie('', 0) });
    return;
  }
  const { sessionId } = await readJson(req, 4096);
  if (typeof sessionId !== 'string' || platform.resolveSession(sessionId).state !== 'valid') {
    throw new ApiFailure(401, 'Unknown or expired session');
  }
  sendJson(res, 200, { success: true }, { 'Set-Cookie': sessionCookie(sessionId, SESSION_COOKIE_DAYS * 86_400) });
}

async function handleImage(platform: Platform, path: string, res: ServerResponse): Promise<void> {
  // /img/<account>/<image id>/<variant>
  const parts = path.split('/').slice(2);
  if (parts.length !== 3 || parts.some((p) => p === '' || p.length > 128)) throw new ApiFailure(404, 'Not found');
  const [, imageId, variant] = parts;
  const uploaded = uploadedPicture(platform, imageId, variant);
  if (uploaded) {
    const { body, type } = await uploaded;
    res.writeHead(200, { 'Content-Type': type, 'Content-Length': body.length, 'Cache-Control': 'public, max-age=86400' });
    res.end(body);
    return;
  }
  const png = await pictureFor(platform, imageId, variant);
  res.writeHead(200, { 'Content-Type': 'image/png', 'Content-Length': png.length, 'Cache-Control': 'public, max-age=86400' });
  res.end(png);
}

function handleUpdateCheck(platform: Platform, url: URL, res: ServerResponse): void {
  const current = url.searchParams.get('current_version') ?? '0.0.0';
  const update = updateFor(platform, current);
  if (!update) {
    res.writeHead(204);
    res.end();
    return;
  }
  sendJson(res, 200, update);
}

const LOOPBACK_NAMES = new Set(['localhost', '127.0.0.1', '[::1]']);

/**
 * Whether a request's Host names this machine. A web page on a name that its owner re-points at
 * 127.0.0.1 (DNS rebinding) reaches us as same-origin, so only loopback names (and the address we
 * were told to listen on) pass.
 */
export function hostAllowed(host: string | undefined, listenHost: string): boolean {
  if (!host) return false;
  let name: string;
  try {
    name = new URL(`http://${host}`).hostname.toLowerCase();
  } catch {
    return false;
  }
  if (LOOPBACK_NAMES.has(name) || name.endsWith('.localhost')) return true;
  const listening = listenHost.includes(':') && !listenHost.startsWith('[') ? `[${listenHost}]` : listenHost;
  return name === listening.toLowerCase() && !['0.0.0.0', '[::]'].includes(name);
}

async function route(platform: Platform, req: IncomingMessage, res: ServerResponse): Promise<void> {
  if (!hostAllowed(req.headers.host, platform.config.host)) throw new ApiFailure(403, 'Host not allowed');
  const url = new URL(req.url ?? '/', 'http://localhost');
  const path = url.pathname;
  const origin = req.headers.origin;
  if (origin !== undefined && originAllowed(platform, origin)) {
    res.setHeader('Access-Control-Allow-Origin', origin);
    res.setHeader('Access-Control-Allow-Credentials', 'true');
    res.setHeader('Access-Control-Expose-Headers', 'Set-Cookie, Retry-After, Range');
  }
  res.setHeader('Vary', 'Origin');
  if (req.method === 'OPTIONS') {
    res.writeHead(204, {
      'Access-Control-Allow-Methods': 'GET, POST, PUT, OPTIONS',
      'Access-Control-Allow-Headers': 'Authorization, Content-Type, Content-Range',
      'Access-Control-Max-Age': '600',
    });
    res.end();
    return;
  }
  if (path.startsWith('/dev/')) {
    // Development controls: never on a production platform, never from another machine.
    if (!platform.config.dev || !isLoopback(req.socket.remoteAddress)) throw new ApiFailure(404, 'Not found');
    // Any web page the developer has open could post here; only our own pages may.
    if (origin !== undefined && !originAllowed(platform, origin)) throw new ApiFailure(403, 'Origin not allowed');
    await handleDevRoute(platform, path, req, res);
    return;
  }
  if (path === '/api/logout' || path === '/api/switch-session') return handleSiteRoute(platform, path, req, res);
  if (path.startsWith('/img/') && (req.method === 'GET' || req.method === 'HEAD')) return handleImage(platform, path, res);
  if (path.startsWith('/video/') && (req.method === 'GET' || req.method === 'HEAD')) return handleVideo(platform, path, res);
  if (path.startsWith('/upload/')) return handleUpload(platform, path, req, res);
  if (path.startsWith('/stickers/') && (req.method === 'GET' || req.method === 'HEAD')) return handleSticker(path, res);
  if (path.startsWith('/klipy/') && (req.method === 'GET' || req.method === 'HEAD')) return handleGifService(platform.publicUrl, url, res);
  if (path.startsWith('/checkout/')) return handleCheckout(platform, path, req, res);
  if (path.startsWith('/clips/')) return handleClip(platform, url, req, res);
  if (path === '/livekit/webhook' && req.method === 'POST') return handleCallWebhook(platform, req, res);
  if (path === '/update-check' && req.method === 'GET') return handleUpdateCheck(platform, url, res);
  if (path === '/terms' && (req.method === 'GET' || req.method === 'HEAD')) return serveTerms(res);
  const op = catalogue.byPath.get(path);
  if (op) {
    if (op.entry.stream) throw new ApiFailure(426, 'This operation is a stream: open a WebSocket');
    if (req.method !== (op.entry.method ?? 'POST')) throw new ApiFailure(405, 'Method not allowed');
    return handleOperation(platform, op, req, res);
  }
  if (req.method === 'GET' || req.method === 'HEAD') return serveStatic(platform.config.staticDir, req, res, path);
  throw new ApiFailure(404, 'Not found');
}

export function startServer(platform: Platform): Promise<RunningServer> {
  const server = createServer((req, res) => {
    route(platform, req, res).catch((err: unknown) => {
      const failure = err instanceof ApiFailure ? err : undefined;
      if (!failure) console.error(`${req.method} ${req.url} failed:`, err);
      // Refusals are part of normal use, but a line each makes a failing end-to-end run readable.
      else platform.log(`[api] ${failure.status} ${req.method} ${new URL(req.url ?? '/', 'http://x').pathname}: ${failure.message}`);
      if (res.headersSent) {
        res.destroy();
        return;
      }
      const headers: Record<string, string> = { ...failure?.headers };
      if (failure?.status === 413) headers.Connection = 'close';
      sendText(res, failure?.status ?? 500, failure?.message ?? 'Internal server error', headers);
      if (failure?.status === 413) req.destroy();
    });
  });
  server.keepAliveTimeout = 5000;
  const streams = attachStreams(platform, server);
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(platform.config.port, platform.config.host, () => {
      const { port } = server.address() as AddressInfo;
      const url = `http://${platform.config.host}:${port}`;
      platform.publicUrl = url;
      resolve({
        url,
        server,
        close: () =>
          new Promise<void>((done) => {
            streams.close();
            server.close(() => done());
            server.closeAllConnections();
          }),
      });
    });
  });
}

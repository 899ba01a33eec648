import type { IncomingMessage, ServerResponse } from 'node:http';
import type { ParsingModel } from './catalogue.ts';
import { ApiFailure, badRequest, notFound } from './failure.ts';
import { readJson, sendJson } from './http-util.ts';
import { toId } from './ops/common.ts';
import { ensureDirectChat, sendMessage } from './ops/messaging.ts';
import { createNotification, type NewNotification } from './ops/notifications.ts';
import type { Platform } from './platform.ts';

const ID_TYPES = new Set(['bigint', 'snowflake']);

/**
 * JSON has no 64-bit integers or dates: turn decimal text and numbers into big integers and
 * ISO text into dates wherever the operation's request model expects them.
 */
export function fromJson(model: ParsingModel | undefined, value: unknown): unknown {
  if (!model || value === null || value === undefined) return value;
  const m = model as ParsingModel & { oneOf?: readonly ParsingModel[] };
  if (m.type && ID_TYPES.has(m.type)) return toId(value) ?? value;
  if ((m.type === 'date' || m.type === 'timestamptz') && typeof value === 'string') {
    const date = new Date(value);
    return Number.isNaN(date.getTime()) ? value : date;
  }
  if (m.oneOf) {
    // An id or a slug: numbers and long digit strings are ids.
    const wantsId = m.oneOf.some((alt) => alt.type !== undefined && ID_TYPES.has(alt.type));
    if (wantsId && (typeof value === 'number' || (typeof value === 'string' && /^\d{12,20}$/.test(value)))) return toId(value);
    return value;
  }
  if (Array.isArray(value)) return m.items ? value.map((v) => fromJson(m.items, v)) : value;
  if (typeof value === 'object' && m.properties) {
    const out: Record<string, unknown> = {};
    for (const [k, v] of Object.entries(value)) out[k] = fromJson(m.properties[k], v);
    return out;
  }
  return value;
}

function userNamed(platform: Platform, username: unknown, field: string): bigint {
  if (typeof username !== 'string' || username === '') throw badRequest(`${field}: expected a username`);
  const id = platform.userIdByUsername(username);
  if (id === undefined) throw notFound(`${field}: no user named ${username}`);
  return id;
}

async function act(platform: Platform, body: Record<string, unknown>): Promise<unknown> {
  const as = userNamed(platform, body.as, 'as');
  if (body.dm !== undefined) {
    const other = userNamed(platform, body.dm, 'dm');
    if (typeof body.text !== 'string') throw badRequest('text: expected string');
    const chatId = ensureDirectChat(platform, as, other);
    const message = sendMessage(platform, as, chatId, { content: body.text });
    return { chatId, messageId: message.id };
  }
  if (body.notify !== undefined) {
    if (typeof body.notify !== 'object' || body.notify === null) throw badRequest('notify: expected object');
    return createNotification(platform, as, body.notify as NewNotification);
  }
  if (typeof body.op !== 'string') throw badRequest('expected "op", "dm" or "notify"');
  const op = platform.operation(body.op);
  if (!op) throw notFound(`no operation ${body.op}`);
  return platform.invoke(op, fromJson(op.entry.request, body.args), { user: as, ip: 'dev' });
}

/** Development controls, JSON in and out; the caller has already checked mode and address. */
export async function handleDevRoute(platform: Platform, path: string, req: IncomingMessage, res: ServerResponse): Promise<void> {
  const method = req.method ?? 'GET';
  if (path === '/dev/mailbox' && method === 'GET') return sendJson(res, 200, platform.mailbox);
  if (path === '/dev/streams' && method === 'GET') return sendJson(res, 200, platform.openStreams());
  if (path === '/dev/act' && method === 'POST') {
    return sendJson(res, 200, (await act(platform, await readJson(req, platform.config.maxBodyBytes))) ?? null);
  }
  if (path === '/dev/expire-session' && method === 'POST') {
    const { sessionId } = await readJson(req, 4096);
    if (typeof sessionId !== 'string' || !platform.expireSession(sessionId)) throw notFound('No such session');
    return sendJson(res, 200, { success: true });
  }
  if (path === '/dev/update-manifest') {
    if (method === 'PUT' || method === 'POST') {
      platform.updateManifest = await readJson(req, 64 << 10);
      return sendJson(res, 200, { success: true });
    }
    if (method === 'DELETE') {
      platform.updateManifest = undefined;
      return sendJson(res, 200, { success: true });
    }
    if (method === 'GET') return sendJson(res, 200, platform.updateManifest ?? null);
  }
  throw new ApiFailure(404, 'Not found');
}

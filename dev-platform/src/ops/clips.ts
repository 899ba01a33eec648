import { createHmac, randomBytes, timingSafeEqual } from 'node:crypto';
import type { IncomingMessage, ServerResponse } from 'node:http';
import type { Row } from '../db/database.ts';
import { ApiFailure, badRequest, forbidden, notFound } from '../failure.ts';
import { readBody } from '../http-util.ts';
import type { Platform } from '../platform.ts';
import type { Registry } from '../registry.ts';
import { requireUser, toId } from './common.ts';
import { accessibleChat, sendMessage } from './messaging.ts';

/**
 * Recorded voice, video and hologram clips, stored the way the object store behind the real
 * service takes them: `authorizeMediaUpload` hands out a signed, expiring address that accepts
 * exactly one PUT of the authorised type and at most the size allowed for the kind of clip;
 * downloads go through short-lived signed addresses as well.
 */

export const UPLOAD_TTL_MS = 15 * 60_000;
export const DOWNLOAD_TTL_MS = 5 * 60_000;
export const MAX_CLIP_BYTES: Record<MediaType, number> = { audio: 10 * 1024 * 1024, video: 50 * 1024 * 1024, hologram: 50 * 1024 * 1024 };
const MAX_DURATION_S = 3600;
const WAVEFORM_MAX = 100;

type MediaType = 'audio' | 'video' | 'hologram';

// A container and an optional codec list, nothing that could smuggle another header value.
const MIME = /^(audio|video)\/(webm|mp4|ogg)(;\s*codecs="?[\w.,+-]+"?)?$/;

const keys = new WeakMap<Platform, Buffer>();
function keyOf(platform: Platform): Buffer {
  let key = keys.get(platform);
  if (!key) keys.set(platform, (key = randomBytes(32)));
  return key;
}

function signature(platform: Platform, method: 'PUT' | 'GET', file: bigint, expires: number, type = ''): string {
  return createHmac('sha256', keyOf(platform)).update(`${method}\n${file}\n${expires}\n${type}`).digest('base64url');
}

function signedAddress(platform: Platform, method: 'PUT' | 'GET', file: bigint, expires: number, type?: string): string {
  return `${platform.publicUrl}/clips/${file}?expires=${expires}&signature=${signature(platform, method, file, expires, type)}`;
}

function clipRow(platform: Platform, file: bigint): Row {
  const row = platform.db.get('SELECT c.*, f.type, f.creator FROM media_clips c JOIN files f ON f.id = c.file WHERE c.file = ?', file);
  if (!row) throw notFound('File not found');
  return row;
}

/** The caller's own clip, for confirming and sending. */
function ownClip(platform: Platform, file: unknown, me: bigint): Row {
  const id = toId(file);
  const row = id === undefined ? undefined : platform.db.get('SELECT c.*, f.type, f.creator FROM media_clips c JOIN files f ON f.id = c.file WHERE c.file = ?', id);
  if (!row || row.creator !== me) throw notFound('File not found');
  return row;
}

function sameText(a: string, b: string): boolean {
  const x = Buffer.from(a);
  const y = Buffer.from(b);
  return x.length === y.length && timingSafeEqual(x, y);
}

/** Checks a signed clip address: the right signature for this method, not expired. */
function verify(platform: Platform, url: URL, method: 'PUT' | 'GET', file: bigint, type?: string): void {
  const expires = Number(url.searchParams.get('expires'));
  const given = url.searchParams.get('signature') ?? '';
  if (!Number.isSafeInteger(expires) || !sameText(given, signature(platform, method, file, expires, type))) throw forbidden('Signature does not match');
  if (expires <= platform.clock.now()) throw forbidden('This address has expired');
}

/** `PUT /clips/<id>` (the upload) and `GET /clips/<id>` (the download), both by signed address. */
export async function handleClip(platform: Platform, url: URL, req: IncomingMessage, res: ServerResponse): Promise<void> {
  const match = /^\/clips\/(\d{1,20})$/.exec(url.pathname);
  if (!match) throw notFound('Not found');
  const file = BigInt(match[1]);
  const clip = clipRow(platform, file);
  if (req.method === 'PUT') {
    verify(platform, url, 'PUT', file, String(clip.type));
    if (clip.upload_expires !== null && Number(clip.upload_expires) <= platform.clock.now()) throw forbidden('This address has expired');
    if (clip.uploaded !== null) throw forbidden('This address has been used');
    if (req.headers['content-type'] !== clip.type) throw forbidden(`Content-Type must be ${String(clip.type)}`);
    const body = await readBody(req, MAX_CLIP_BYTES[clip.media_type as MediaType]);
    if (body.length === 0) throw badRequest('The clip is empty');
    // One upload per address, even when two arrive together.
    const stored = platform.db.run(
      'UPDATE media_clips SET data = ?, uploaded = ? WHERE file = ? AND uploaded IS NULL',
      body, platform.clock.now(), file,
    ).changes;
    if (!stored) throw forbidden('This address has been used');
    platform.db.run('UPDATE files SET size = ? WHERE id = ?', body.length, file);
    res.writeHead(200, { 'Content-Length': 0 });
    res.end();
    return;
  }
  if (req.method === 'GET' || req.method === 'HEAD') {
    verify(platform, url, 'GET', file);
    if (clip.confirmed === null || clip.data === null) throw notFound('Not found');
    const data = clip.data as Buffer;
    res.writeHead(200, { 'Content-Type': String(clip.type), 'Content-Length': data.length, 'Cache-Control': 'private, max-age=300' });
    res.end(req.method === 'HEAD' ? undefined : data);
    return;
  }
  throw new ApiFailure(405, 'Method not allowed');
}

/** At most 100 levels between 0 and 1, two decimals each. */
function cleanWaveform(values: unknown[] | undefined): number[] | undefined {
  if (!values) return undefined;
  if (values.length > WAVEFORM_MAX) throw badRequest('waveform: at most 100 values');
  return values.map((v) => {
    const n = typeof v === 'number' && Number.isFinite(v) ? v : 0;
    return Math.round(Math.min(1, Math.max(0, n)) * 100) / 100;
  });
}

export function register(r: Registry): void {
  r.operation('authorizeMediaUpload', (req: { mediaType: MediaType; mimeType: string; fileName: string }, caller, platform) => {
    const me = requireUser(caller);
    const mime = MIME.exec(req.mimeType);
    if (!mime) throw badRequest('mimeType: expected an audio or video container (webm, mp4 or ogg)');
    if (req.mediaType === 'audio' ? mime[1] !== 'audio' : mime[1] !== 'video') throw badRequest(`mimeType: does not fit media type ${req.mediaType}`);
    if (!/^[\w.-]{1,255}$/.test(req.fileName)) throw badRequest('fileName: letters, digits, dots, dashes and underscores only');
    const now = platform.clock.now();
    const id = platform.ids.next(now);
    const expires = now + UPLOAD_TTL_MS;
    platform.db.transaction(() => {
      platform.db.run(
        "INSERT INTO files (id, type, supertype, host, host_id, status, creator, public, created) VALUES (?, ?, ?, 'clips', ?, 'pending', ?, 0, ?)",
        id, req.mimeType, mime[1], req.fileName, me, now,
      );
      platform.db.run('INSERT INTO media_clips (file, media_type, upload_expires) VALUES (?, ?, ?)', id, req.mediaType, expires);
    });
    return { id, url: signedAddress(platform, 'PUT', id, expires, req.mimeType) };
  });

  r.operation('confirmMediaUpload', (req: unknown, caller, platform) => {
    const me = requireUser(caller);
    const clip = ownClip(platform, req, me);
    if (clip.uploaded === null) throw badRequest('Nothing has been uploaded to this address');
    platform.db.run('UPDATE media_clips SET confirmed = coalesce(confirmed, ?) WHERE file = ?', platform.clock.now(), clip.file);
    platform.db.run("UPDATE files SET status = 'ready', updated = ? WHERE id = ?", platform.clock.now(), clip.file);
    return true;
  });

  r.operation(
    'sendVoiceMessage',
    (
      req: { chat: unknown; fileId: unknown; mediaType: MediaType; duration: number; waveform?: unknown[]; isVoicemail?: boolean; callId?: unknown; replyTo?: unknown },
      caller,
      platform,
    ) => {
      const me = requireUser(caller);
      const clip = ownClip(platform, req.fileId, me);
      if (clip.confirmed === null) throw badRequest('fileId: the upload has not been confirmed');
      if (clip.message !== null) throw badRequest('fileId: this clip has been sent already');
      if (clip.media_type !== req.mediaType) throw badRequest(`mediaType: the clip was authorised as ${String(clip.media_type)}`);
      if (!Number.isFinite(req.duration) || req.duration > MAX_DURATION_S) throw badRequest('duration: 0 to 3600 seconds');
      const chatId = toId(req.chat)!;
      accessibleChat(platform, chatId, me);
      const waveform = cleanWaveform(req.waveform);
      const callId = req.callId === undefined || req.callId === null ? undefined : toId(req.callId);
      const metadata = {
        mediaType: req.mediaType,
        duration: Math.round(req.duration),
        ...(waveform ? { waveform } : {}),
        isVoicemail: req.isVoicemail === true,
        ...(req.isVoicemail === true && callId !== undefined ? { callId: String(callId) } : {}),
      };
      let sent: Record<string, unknown> | undefined;
      platform.db.transaction(() => {
        sent = sendMessage(platform, me, chatId, {
          content: '',
          messageType: 'voiceMessage',
          metadata,
          attachments: [clip.file as bigint],
          replyTo: req.replyTo === undefined || req.replyTo === null ? undefined : toId(req.replyTo),
        });
        platform.db.run('UPDATE media_clips SET message = ? WHERE file = ?', sent.id, clip.file);
        platform.db.run('UPDATE files SET chat = ? WHERE id = ?', chatId, clip.file);
      });
      return sent;
    },
  );

  r.operation('getMediaDownloadUrl', (req: unknown, caller, platform) => {
    const me = requireUser(caller);
    const id = toId(req);
    const clip = id === undefined ? undefined : platform.db.get('SELECT c.*, f.creator FROM media_clips c JOIN files f ON f.id = c.file WHERE c.file = ?', id);
    if (!clip || clip.confirmed === null) throw notFound('File not found');
    // A sent clip is for the people of its chat; an unsent one only for whoever recorded it.
    if (clip.message !== null) {
      const message = platform.db.get<{ chat: bigint }>('SELECT chat FROM chat_messages WHERE id = ? AND deleted IS NULL', clip.message);
      if (!message) throw notFound('File not found');
      accessibleChat(platform, message.chat, me);
    } else if (clip.creator !== me) {
      throw notFound('File not found');
    }
    const expires = platform.clock.now() + DOWNLOAD_TTL_MS;
    return { url: signedAddress(platform, 'GET', clip.file as bigint, expires), expiresAt: new Date(expires) };
  });
}

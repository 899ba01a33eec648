import type { IncomingMessage, ServerResponse } from 'node:http';
import { randomBytes } from 'node:crypto';
import type { Row } from '../db/database.ts';
import { ApiFailure, notFound } from '../failure.ts';
import { readBody, sendJson } from '../http-util.ts';
import { fileChanged, onFileChange, probe, removeFileDir, sniffImage, storeOriginal, type ImageType } from '../media.ts';
import type { Platform } from '../platform.ts';
import type { Registry } from '../registry.ts';
import { hashSecret } from '../secrets.ts';
import { requireUser, toId } from './common.ts';
import { fileRecord } from './feed.ts';
import { receiveVideoChunk } from './video-upload.ts';

/**
 * The image and video hosts' upload side. An upload address carries a one-time secret (kept
 * only as a hash) bound to one file record of one user; it expires and is spent by a stored upload.
 * File states: "waiting" (address issued) → "uploaded" (bytes stored and checked) → "ready"
 * (confirmed image, or processed video), or "errored" with the reason kept in `error`.
 */

export const IMAGE_LIMIT_BYTES = 10 * 1024 * 1024;
/** Larger sides are refused: a small file can unpack into an enormous picture. */
export const IMAGE_MAX_SIDE = 12_000;
export const UPLOAD_ADDRESS_TTL_MS = 30 * 60_000;

export interface NewUpload {
  kind: 'image' | 'video';
  creator: bigint;
  reason?: string;
  /** The claimed type; the bytes decide in the end. */
  type?: string;
  declaredSize?: number;
  /** The draft the file is attached to. */
  post?: bigint;
  chat?: bigint;
}

/** Makes a waiting file record and its one-time upload address. */
export function issueUpload(platform: Platform, upload: NewUpload): { id: bigint; url: string; created: number } {
  const now = platform.clock.now();
  const id = platform.ids.next(now);
  const token = randomBytes(24).toString('base64url');
  const supertype = upload.kind;
  platform.db.run(
    `INSERT INTO files (id, type, supertype, host, status, creator, post, chat, reason, size, created)
     VALUES (?, ?, ?, ?, 'waiting', ?, ?, ?, ?, ?, ?)`,
    id, upload.type ?? `${supertype}/*`, supertype, upload.kind === 'image' ? 'images' : 'video', upload.creator,
    upload.post ?? null, upload.chat ?? null, upload.reason ?? null, upload.declaredSize ?? null, now,
  );
  platform.db.run(
    'INSERT INTO upload_addresses (file, token_hash, kind, expires, declared_size) VALUES (?, ?, ?, ?, ?)',
    id, hashSecret(token), upload.kind, now + UPLOAD_ADDRESS_TTL_MS, upload.declaredSize ?? null,
  );
  return { id, url: `${platform.publicUrl}/upload/${upload.kind}/${token}`, created: now };
}

export interface UploadAddress {
  file: bigint;
  kind: 'image' | 'video';
  state: string;
  declaredSize?: number;
  received: number;
}

/** The address a token opens, or the refusal a client can show. */
export function addressFor(platform: Platform, kind: string, token: string): UploadAddress {
  const row = platform.db.get('SELECT * FROM upload_addresses WHERE token_hash = ? AND kind = ?', hashSecret(token), kind);
  if (!row) throw new ApiFailure(404, 'Unknown upload address');
  if (row.state === 'spent') throw new ApiFailure(410, 'This upload address was already used');
  if (Number(row.expires) <= platform.clock.now()) throw new ApiFailure(410, 'This upload address has expired');
  return {
    file: BigInt(row.file as bigint),
    kind: row.kind as 'image' | 'video',
    state: String(row.state),
    declaredSize: row.declared_size === null ? undefined : Number(row.declared_size),
    received: Number(row.received),
  };
}

/** Claims an open address for one request; a second request at the same time is refused. */
export function claim(platform: Platform, file: bigint): void {
  if (platform.db.run("UPDATE upload_addresses SET state = 'busy' WHERE file = ? AND state = 'open'", file).changes === 0) {
    throw new ApiFailure(409, 'Another upload to this address is in progress');
  }
}

export function release(platform: Platform, file: bigint, state: 'open' | 'spent'): void {
  platform.db.run('UPDATE upload_addresses SET state = ? WHERE file = ?', state, file);
}

/** Marks a file as failed for good, with the text awaitFile ends on. */
export function failFile(platform: Platform, file: bigint, error: string): void {
  platform.db.run("UPDATE files SET status = 'errored', updated = ? WHERE id = ?", platform.clock.now(), file);
  platform.db.run("UPDATE upload_addresses SET error = ?, state = 'spent' WHERE file = ?", error, file);
  fileChanged(platform, file);
}

async function receiveImage(platform: Platform, address: UploadAddress, req: IncomingMessage, res: ServerResponse): Promise<void> {
  if (req.method !== 'POST') throw new ApiFailure(405, 'Method not allowed');
  claim(platform, address.file);
  let spent = false;
  try {
    // Room for the form's own lines around the file.
    const body = await readBody(req, IMAGE_LIMIT_BYTES + 64 * 1024).catch((err: unknown) => {
      if (err instanceof ApiFailure && err.status === 413) throw new ApiFailure(413, 'Images may be at most 10 MB');
      throw err;
    });
    let part: File | string | null;
    try {
      const form = await new Response(new Uint8Array(body), { headers: { 'Content-Type': String(req.headers['content-type'] ?? '') } }).formData();
      part = form.get('file');
    } catch {
      throw new ApiFailure(400, 'Expected a multipart form with a part named "file"');
    }
    if (part === null || typeof part === 'string') throw new ApiFailure(400, 'Expected a multipart form with a part named "file"');
    const bytes = new Uint8Array(await part.arrayBuffer());
    if (bytes.length === 0) throw new ApiFailure(400, 'The file is empty');
    if (bytes.length > IMAGE_LIMIT_BYTES) throw new ApiFailure(413, 'Images may be at most 10 MB');
    const type = sniffImage(bytes);
    if (!type) throw new ApiFailure(415, 'The file is not a PNG, JPEG, GIF or WebP image');
    const path = await storeOriginal(platform, address.file, bytes);
    const seen = await probe(path);
    if (!seen?.hasVideo) {
      await removeFileDir(platform, address.file);
      throw new ApiFailure(415, 'The image could not be read');
    }
    if (seen.width > IMAGE_MAX_SIDE || seen.height > IMAGE_MAX_SIDE) {
      await removeFileDir(platform, address.file);
      throw new ApiFailure(413, `Images may be at most ${IMAGE_MAX_SIDE} pixels wide and high`);
    }
    platform.db.run(
      "UPDATE files SET type = ?, host_id = ?, width = ?, height = ?, size = ?, status = 'uploaded', updated = ? WHERE id = ?",
      type, `upload-${address.file}`, seen.width, seen.height, bytes.length, platform.clock.now(), address.file,
    );
    release(platform, address.file, 'spent');
    spent = true;
    fileChanged(platform, address.file);
    sendJson(res, 200, {
      success: true,
      result: { id: `upload-${address.file}`, filename: part.name, uploaded: new Date(platform.clock.now()).toISOString() },
      errors: [],
      messages: [],
    });
  } finally {
    // A refused file leaves the address usable for a better one.
    if (!spent) release(platform, address.file, 'open');
  }
}

/** `/upload/image/<token>` (multipart POST) and `/upload/video/<token>` (chunked PUT). */
export async function handleUpload(platform: Platform, path: string, req: IncomingMessage, res: ServerResponse): Promise<void> {
  const m = /^\/upload\/(image|video)\/([A-Za-z0-9_-]{20,64})$/.exec(path);
  if (!m) throw new ApiFailure(404, 'Not found');
  const address = addressFor(platform, m[1], m[2]);
  if (address.kind === 'image') return receiveImage(platform, address, req, res);
  return receiveVideoChunk(platform, address, req, res);
}

/** The caller's own file, or 404: another person's upload is nobody else's business. */
export function ownFile(platform: Platform, id: bigint, me: bigint): Row {
  const row = platform.db.get('SELECT * FROM files WHERE id = ? AND creator = ?', id, me);
  if (!row) throw notFound('File not found');
  return row;
}

export function fileError(platform: Platform, id: bigint): string {
  return platform.db.get<{ error: string | null }>('SELECT error FROM upload_addresses WHERE file = ?', id)?.error ?? 'The file could not be processed';
}

/** The stored type of an uploaded image, for the image-delivery route. */
export function uploadedImage(platform: Platform, id: bigint): ImageType | undefined {
  const row = platform.db.get<{ type: string; status: string; host_id: string | null }>("SELECT type, status, host_id FROM files WHERE id = ? AND host = 'images'", id);
  if (!row || row.status !== 'ready' || !row.host_id?.startsWith('upload-')) return undefined;
  return row.type as ImageType;
}

export function register(r: Registry): void {
  r.operation('authorizeImageUpload', (req: { reason: string; channelId?: bigint }, caller, platform) => {
    const me = requireUser(caller);
    const { id, url } = issueUpload(platform, { kind: 'image', creator: me, reason: req.reason, type: 'image/*' });
    return { id, url };
  });

  r.operation('confirmImageUpload', (req: bigint, caller, platform) => {
    const me = requireUser(caller);
    const id = toId(req);
    if (id === undefined) throw new ApiFailure(400, 'expected a file id');
    const file = ownFile(platform, id, me);
    if (file.supertype !== 'image') throw new ApiFailure(400, 'This file is not an image');
    if (file.status === 'ready') return undefined;
    if (file.status !== 'uploaded') throw new ApiFailure(409, 'The image has not been uploaded yet');
    platform.db.run("UPDATE files SET status = 'ready', updated = ? WHERE id = ?", platform.clock.now(), id);
    fileChanged(platform, id);
    return undefined;
  });

  // The author says a video's upload is done; it answers only once the video is processed and playable.
  r.operation('confirmVideoUpload', (req: bigint, caller, platform) => {
    const me = requireUser(caller);
    const id = toId(req);
    if (id === undefined) throw new ApiFailure(400, 'expected a file id');
    const file = ownFile(platform, id, me);
    if (file.supertype !== 'video') throw new ApiFailure(400, 'This file is not a video');
    if (file.status === 'ready') return undefined;
    if (file.status === 'errored') throw new ApiFailure(400, fileError(platform, id));
    throw new ApiFailure(409, file.status === 'uploaded' ? 'The video is still being processed' : 'The video has not been uploaded yet');
  });

  r.stream('awaitFile', (req: bigint, caller, send, platform, end) => {
    const me = requireUser(caller);
    const id = toId(req);
    if (id === undefined) throw new ApiFailure(400, 'expected a file id');
    ownFile(platform, id, me);
    let done = false;
    const check = () => {
      if (done) return;
      const row = platform.db.get('SELECT * FROM files WHERE id = ?', id);
      if (!row) {
        done = true;
        end('File not found');
      } else if (row.status === 'ready') {
        done = true;
        send(fileRecord(row));
      } else if (row.status === 'errored') {
        done = true;
        end(fileError(platform, id));
      }
    };
    const stop = onFileChange(platform, id, check);
    check();
    return { close: stop };
  });
}


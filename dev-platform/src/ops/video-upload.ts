import type { IncomingMessage, ServerResponse } from 'node:http';
import { createWriteStream } from 'node:fs';
import { mkdir, rename, rm } from 'node:fs/promises';
import { join } from 'node:path';
import { pipeline } from 'node:stream/promises';
import { VIDEO_LIMIT_BYTES, VIDEO_MAX_SECONDS } from '../../../web-ui/shared/upload-limits.ts';
import { ApiFailure } from '../failure.ts';
import { sendJson } from '../http-util.ts';
import { fileChanged, fileDir, probe } from '../media.ts';
import type { Platform } from '../platform.ts';
import { encodeHls } from '../videos.ts';
import { claim, failFile, release, type UploadAddress } from './uploads.ts';

/**
 * The video host's resumable upload: each request PUTs one piece with
 * `Content-Range: bytes <first>-<last>/<total>`; an unfinished upload answers 308 with
 * `Range: bytes=0-<last byte held>`, the last piece 200. `Content-Range: bytes *\/<total>` with
 * no body asks how far the upload got, so a client that lost its connection (or was closed)
 * goes on from the last byte held instead of from zero. Bytes go straight to disk.
 */

const MAX_PIECE_BYTES = 64 * 1024 * 1024;

type Range = { first: number; last: number; total: number } | { query: true; total: number };

export function parseContentRange(header: string | undefined): Range | undefined {
  if (!header) return undefined;
  const query = /^bytes \*\/(\d{1,13})$/.exec(header.trim());
  if (query) return { query: true, total: Number(query[1]) };
  const m = /^bytes (\d{1,13})-(\d{1,13})\/(\d{1,13})$/.exec(header.trim());
  if (!m) return undefined;
  const [first, last, total] = [Number(m[1]), Number(m[2]), Number(m[3])];
  if (last < first || last >= total) return undefined;
  return { first, last, total };
}

function progressReply(res: ServerResponse, received: number): void {
  const headers: Record<string, string | number> = { 'Content-Length': 0 };
  if (received > 0) headers.Range = `bytes=0-${received - 1}`;
  res.writeHead(308, headers);
  res.end();
}

export async function receiveVideoChunk(platform: Platform, address: UploadAddress, req: IncomingMessage, res: ServerResponse): Promise<void> {
  if (req.method !== 'PUT') throw new ApiFailure(405, 'Method not allowed');
  const range = parseContentRange(req.headers['content-range']);
  if (!range) throw new ApiFailure(400, 'Expected a Content-Range header such as "bytes 0-999/5000"');
  if (range.total === 0) throw new ApiFailure(400, 'The file is empty');
  if (range.total > VIDEO_LIMIT_BYTES) throw new ApiFailure(413, 'Videos may be at most 1 GB');
  if (address.declaredSize !== undefined && range.total !== address.declaredSize) {
    throw new ApiFailure(400, `The upload is ${range.total} bytes, but ${address.declaredSize} were announced`);
  }
  if ('query' in range) {
    req.resume();
    return progressReply(res, address.received);
  }
  if (range.last - range.first + 1 > MAX_PIECE_BYTES) throw new ApiFailure(413, 'Pieces may be at most 64 MB');
  // A piece that starts beyond what is held would leave a hole: tell the client where to go on.
  if (range.first > address.received) {
    req.resume();
    return progressReply(res, address.received);
  }
  claim(platform, address.file);
  const dir = fileDir(platform, address.file);
  const partial = join(dir, 'original.part');
  let held = address.received;
  try {
    await mkdir(dir, { recursive: true });
    // Bytes already held are skipped; the rest is written from the first byte not held.
    const skip = held - range.first;
    const expected = range.last - range.first + 1;
    const out = createWriteStream(partial, { flags: held === 0 ? 'w' : 'r+', start: held });
    let seen = 0;
    const tooLong = new ApiFailure(400, 'The piece is longer than its Content-Range says');
    try {
      await pipeline(req, async function* (source: AsyncIterable<Buffer>) {
        for await (const data of source) {
          const from = Math.max(0, skip - seen);
          seen += data.length;
          if (seen > expected) throw tooLong;
          if (from < data.length) yield from === 0 ? data : data.subarray(from);
        }
      }, out);
    } catch (err) {
      // A dropped connection keeps what reached the disk; the client asks and goes on from there.
      held += out.bytesWritten;
      platform.db.run('UPDATE upload_addresses SET received = ? WHERE file = ?', held, address.file);
      if (err === tooLong) throw err;
      throw new ApiFailure(400, 'The upload was interrupted');
    }
    if (seen !== expected) {
      held += out.bytesWritten;
      platform.db.run('UPDATE upload_addresses SET received = ? WHERE file = ?', held, address.file);
      throw new ApiFailure(400, 'The piece is shorter than its Content-Range says');
    }
    held = range.last + 1;
    platform.db.run('UPDATE upload_addresses SET received = ? WHERE file = ?', held, address.file);
  } finally {
    release(platform, address.file, 'open');
  }
  if (held < range.total) return progressReply(res, held);

  release(platform, address.file, 'spent');
  await rename(partial, join(dir, 'original'));
  platform.db.run("UPDATE files SET size = ?, status = 'uploaded', updated = ? WHERE id = ?", range.total, platform.clock.now(), address.file);
  fileChanged(platform, address.file);
  sendJson(res, 200, { status: 'uploaded', id: String(address.file) });
  void processVideo(platform, address.file);
}

const processing = new Map<bigint, Promise<void>>();

/** Checks that the upload is a playable video of an accepted length and encodes it into HLS with a poster. */
export function processVideo(platform: Platform, file: bigint): Promise<void> {
  let job = processing.get(file);
  if (!job) {
    job = (async () => {
      const dir = fileDir(platform, file);
      const original = join(dir, 'original');
      try {
        const seen = await probe(original);
        if (!seen?.hasVideo || seen.duration === undefined) return failFile(platform, file, 'The file is not a video');
        if (seen.duration > VIDEO_MAX_SECONDS) return failFile(platform, file, 'Videos may be at most 1 hour long');
        const playbackId = `upload-${file}`;
        await encodeHls(['-i', original], join(dir, 'hls'), playbackId, Math.min(1, seen.duration / 2));
        platform.db.run(
          "UPDATE files SET host_id = ?, width = ?, height = ?, duration = ?, type = 'video/mp4', status = 'ready', updated = ? WHERE id = ?",
          playbackId, seen.width, seen.height, seen.duration, platform.clock.now(), file,
        );
        await rm(original, { force: true });
        fileChanged(platform, file);
      } catch (err) {
        platform.log(`[uploads] video ${file} could not be processed: ${(err as Error).message}`);
        failFile(platform, file, err instanceof ApiFailure ? err.message : 'The video could not be processed');
      }
    })();
    const done = () => processing.delete(file);
    job.then(done, done);
    processing.set(file, job);
  }
  return job;
}

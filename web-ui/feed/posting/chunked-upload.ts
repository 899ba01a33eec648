// A video goes to the video host in pieces: each a PUT with "Content-Range: bytes a-b/total";
// the host answers 308 with "Range: bytes=0-n" for what it holds, 200 when the file is whole.
// "bytes */total" with no body asks how far it got, so an upload that lost its network, or whose
// app was closed, goes on from the last byte the host holds rather than from zero.
//
// This speaks the same protocol as the hosted video service's own client (upchunk), but asks
// for the held range first and after every failed try (upchunk always starts at byte 0), and
// waits longer between tries, so a restart or an outage of some seconds costs no bytes sent.
import { VIDEO_CHUNK_BYTES } from '../../shared/upload-limits.ts';

export type ChunkFetch = (url: string, init: RequestInit) => Promise<Response>;

export interface ChunkedUploadOptions {
  url: string;
  file: Blob;
  fetch: ChunkFetch;
  signal: AbortSignal;
  /** 0–100, after each piece the host acknowledged. */
  onProgress?(percent: number): void;
  chunkBytes?: number;
  /** Tries per piece before giving up. */
  attempts?: number;
  /** Wait before the first retry; it doubles for each further one (1, 2, 4, 8 s by default). */
  retryDelayMs?: number;
}

/** A refusal by the video host that retrying cannot mend, with the text it gave. */
export class ChunkRefused extends Error {
  override name = 'ChunkRefused';
  constructor(
    readonly status: number,
    message: string,
  ) {
    super(message);
  }
}

// Statuses that say "try again later" rather than "no".
const RETRY_STATUSES = new Set([408, 409, 429, 500, 502, 503, 504]);

/** The number of bytes held according to a 308 answer's Range header ("bytes=0-n" → n + 1). */
export function heldBytes(range: string | null): number {
  const m = /bytes=0-(\d+)/.exec(range ?? '');
  return m ? Number(m[1]) + 1 : 0;
}

function wait(ms: number, signal: AbortSignal): Promise<void> {
  return new Promise((resolve, reject) => {
    if (signal.aborted) return reject(new DOMException('Upload cancelled', 'AbortError'));
    const timer = setTimeout(() => {
      signal.removeEventListener('abort', stop);
      resolve();
    }, ms);
    const stop = () => {
      clearTimeout(timer);
      reject(new DOMException('Upload cancelled', 'AbortError'));
    };
    signal.addEventListener('abort', stop, { once: true });
  });
}

/** Uploads the file, starting from what the host already holds; resolves when the host has all of it. */
export async function uploadInChunks(options: ChunkedUploadOptions): Promise<void> {
  const { url, file, signal } = options;
  const chunk = options.chunkBytes ?? VIDEO_CHUNK_BYTES;
  const attempts = options.attempts ?? 5;
  const firstDelay = options.retryDelayMs ?? 1000;
  const total = file.size;
  const progress = (held: number) => options.onProgress?.(total ? (held / total) * 100 : 100);

  /** One request; answers the bytes held afterwards (total when done). */
  const send = async (range: string, body?: Blob): Promise<number> => {
    const response = await options.fetch(url, { method: 'PUT', headers: { 'Content-Range': range }, body: body ?? new Uint8Array(0), signal });
    if (response.status === 308) return heldBytes(response.headers.get('range'));
    if (response.ok) return total;
    const text = await response.text().catch(() => '');
    throw new ChunkRefused(response.status, text || `The video host answered ${response.status}`);
  };

  /** Runs one step, retrying what may pass later; ends with the last failure. */
  const withRetries = async (step: () => Promise<number>): Promise<number> => {
    for (let attempt = 1; ; attempt++) {
      try {
        return await step();
      } catch (err) {
        if (signal.aborted || (err as Error).name === 'AbortError') throw new DOMException('Upload cancelled', 'AbortError');
        const temporary = !(err instanceof ChunkRefused) || RETRY_STATUSES.has(err.status);
        if (!temporary || attempt >= attempts) throw err;
        await wait(firstDelay * 2 ** (attempt - 1), signal);
      }
    }
  };

  let held = await withRetries(() => send(`bytes */${total}`));
  progress(held);
  while (held < total) {
    const from = held;
    let tried = false;
    held = await withRetries(async () => {
      // After a failed try the host may hold part of the piece: go on from there.
      const start = tried ? await send(`bytes */${total}`) : from;
      tried = true;
      if (start >= total) return total;
      const end = Math.min(start + chunk, total);
      return send(`bytes ${start}-${end - 1}/${total}`, file.slice(start, end));
    });
    if (held <= from) throw new ChunkRefused(0, 'The video host did not keep the piece it was sent');
    progress(held);
  }
}

import { execFile } from 'node:child_process';
import { mkdir, readFile, rename, rm, stat } from 'node:fs/promises';
import { homedir } from 'node:os';
import { join } from 'node:path';
import type { ServerResponse } from 'node:http';
import { ApiFailure } from './failure.ts';
import { fileDir } from './media.ts';
import type { Platform } from './platform.ts';

/**
 * Videos of the demo world, played from `/video` the way the video host serves them: an HLS
 * playlist at `/video/<playback id>.m3u8` and a poster at `/video/<playback id>/thumbnail.jpg`.
 * They are made with ffmpeg's test sources on first request and kept on disk, so seeding stays
 * quick and later runs serve them at once.
 */
export interface DemoVideo {
  playbackId: string;
  /** An ffmpeg lavfi video source. */
  source: string;
  seconds: number;
  width: number;
  height: number;
  /** Segments from this one on answer 404, like a stream whose files went missing halfway. */
  missingFrom?: number;
}

export const DEMO_VIDEOS: readonly DemoVideo[] = [
  { playbackId: 'demo-mandelbrot', source: 'mandelbrot=size=640x360:rate=25', seconds: 8, width: 640, height: 360 },
  { playbackId: 'demo-life', source: 'life=size=640x360:rate=15:mold=10:ratio=0.1:death_color=#1b2236:life_color=#51cf66', seconds: 8, width: 640, height: 360 },
  { playbackId: 'demo-testcard', source: 'testsrc2=size=640x360:rate=25', seconds: 6, width: 640, height: 360 },
  // Only the bad-input fixture shows it.
  { playbackId: 'demo-broken', source: 'smptebars=size=640x360:rate=25', seconds: 8, width: 640, height: 360, missingFrom: 2 },
];

const SEGMENT = /^seg\d{3}\.ts$/;

export function videoCacheDir(): string {
  const base = process.env.XDG_CACHE_HOME || join(homedir(), '.cache');
  return join(base, 'qelt-dev-platform', 'videos');
}

function ffmpeg(args: string[]): Promise<void> {
  return new Promise((resolve, reject) => {
    execFile('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-y', ...args], { timeout: 120_000 }, (err, _stdout, stderr) => {
      if (!err) return resolve();
      if ((err as NodeJS.ErrnoException).code === 'ENOENT') return reject(new ApiFailure(503, 'Videos need ffmpeg, which is not installed (scripts/setup installs it)'));
      reject(new Error(`ffmpeg failed: ${stderr || err.message}`));
    });
  });
}

/**
 * Encodes `input` (ffmpeg input arguments) into HLS (~2 s segments) with a poster taken at
 * `posterAt` seconds, in a folder beside `dir` renamed into place, so a half-made one is never served.
 */
export async function encodeHls(input: string[], dir: string, playbackId: string, posterAt: number, extra: string[] = []): Promise<void> {
  const building = `${dir}.building-${process.pid}`;
  await rm(building, { recursive: true, force: true });
  await mkdir(building, { recursive: true });
  try {
    await ffmpeg([
      ...input, ...extra,
      '-c:v', 'libx264', '-preset', 'veryfast', '-pix_fmt', 'yuv420p', '-g', '50', '-c:a', 'aac', '-b:a', '64k',
      '-hls_time', '2', '-hls_playlist_type', 'vod', '-hls_base_url', `${playbackId}/`,
      '-hls_segment_filename', join(building, 'seg%03d.ts'), join(building, 'index.m3u8'),
    ]);
    await ffmpeg([...input, '-ss', String(posterAt), '-frames:v', '1', join(building, 'thumbnail.jpg')]);
    await rm(dir, { recursive: true, force: true });
    await rename(building, dir);
  } catch (err) {
    await rm(building, { recursive: true, force: true });
    throw err;
  }
}

function make(video: DemoVideo, dir: string): Promise<void> {
  const tone = `sine=frequency=${220 + (video.playbackId.length % 5) * 55}:sample_rate=44100`;
  return encodeHls(['-f', 'lavfi', '-i', video.source], dir, video.playbackId, 1, [
    '-f', 'lavfi', '-i', tone, '-t', String(video.seconds), '-af', 'volume=0.08',
  ]);
}

const making = new Map<string, Promise<string>>();

/** The folder holding the video's playlist, segments and poster, made first if need be. */
export function videoFolder(video: DemoVideo): Promise<string> {
  const dir = join(videoCacheDir(), video.playbackId);
  let ready = making.get(video.playbackId);
  if (!ready) {
    ready = stat(join(dir, 'thumbnail.jpg')).then(
      () => dir,
      () => make(video, dir).then(() => dir),
    );
    // A failure is not kept: the next request tries again (ffmpeg may have been installed since).
    ready.catch(() => making.delete(video.playbackId));
    making.set(video.playbackId, ready);
  }
  return ready;
}

const TYPES: Record<string, string> = { m3u8: 'application/vnd.apple.mpegurl', ts: 'video/mp2t', jpg: 'image/jpeg' };

/** Answers `/video/<id>.m3u8`, `/video/<id>/<segment>.ts` and `/video/<id>/thumbnail.jpg`, for demo and uploaded videos. */
export async function handleVideo(platform: Platform, path: string, res: ServerResponse): Promise<void> {
  const playlist = /^\/video\/([a-z0-9-]+)\.m3u8$/.exec(path);
  const part = /^\/video\/([a-z0-9-]+)\/([a-z0-9.]+)$/.exec(path);
  const id = playlist?.[1] ?? part?.[1];
  const file = playlist ? 'index.m3u8' : part?.[2];
  if (!id || !file || !(file === 'index.m3u8' || file === 'thumbnail.jpg' || SEGMENT.test(file))) throw new ApiFailure(404, 'Not found');
  const video = DEMO_VIDEOS.find((v) => v.playbackId === id);
  if (video?.missingFrom !== undefined && SEGMENT.test(file) && Number(file.slice(3, 6)) >= video.missingFrom) throw new ApiFailure(404, 'Not found');
  const folder = video ? await videoFolder(video) : uploadedVideoFolder(platform, id);
  if (!folder) throw new ApiFailure(404, 'Not found');
  const body = await readFile(join(folder, file)).catch(() => {
    throw new ApiFailure(404, 'Not found');
  });
  res.writeHead(200, { 'Content-Type': TYPES[file.split('.').pop()!], 'Content-Length': body.length, 'Cache-Control': 'public, max-age=86400' });
  res.end(body);
}

/** The HLS folder of an uploaded video once it is processed. */
function uploadedVideoFolder(platform: Platform, playbackId: string): string | undefined {
  const m = /^upload-(\d{1,20})$/.exec(playbackId);
  if (!m) return undefined;
  const row = platform.db.get<{ status: string }>("SELECT status FROM files WHERE id = ? AND host = 'video' AND host_id = ?", BigInt(m[1]), playbackId);
  return row?.status === 'ready' ? join(fileDir(platform, BigInt(m[1])), 'hls') : undefined;
}

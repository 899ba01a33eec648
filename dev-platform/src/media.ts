import { execFile } from 'node:child_process';
import { EventEmitter } from 'node:events';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { mkdir, readFile, rename, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { sniffImage, type SniffedImage } from '../../web-ui/shared/file-sniff.ts';
import { ApiFailure } from './failure.ts';
import type { Platform } from './platform.ts';

/**
 * Bytes of uploaded media and what waits on them. Uploads live under the data folder beside the
 * database (a throwaway folder for an in-memory platform), one folder per file id.
 */

const dirs = new WeakMap<Platform, string>();
const throwaway = new Set<string>();
let cleanupHooked = false;

export function mediaDir(platform: Platform): string {
  let dir = dirs.get(platform);
  if (!dir) {
    if (platform.config.memory) {
      dir = mkdtempSync(join(tmpdir(), 'qelt-media-'));
      throwaway.add(dir);
      if (!cleanupHooked) {
        cleanupHooked = true;
        process.once('exit', () => {
          for (const d of throwaway) rmSync(d, { recursive: true, force: true });
        });
      }
    } else {
      dir = join(platform.config.dataDir, 'media');
      mkdirSync(dir, { recursive: true });
    }
    dirs.set(platform, dir);
  }
  return dir;
}

/** The folder of one uploaded file; ids are numbers, so nothing outside can steer the path. */
export function fileDir(platform: Platform, fileId: bigint): string {
  return join(mediaDir(platform), String(fileId));
}

const emitters = new WeakMap<Platform, EventEmitter>();

function emitterOf(platform: Platform): EventEmitter {
  let e = emitters.get(platform);
  if (!e) {
    e = new EventEmitter();
    e.setMaxListeners(0);
    emitters.set(platform, e);
  }
  return e;
}

/** Tells whoever waits on the file (awaitFile) that its state changed. */
export function fileChanged(platform: Platform, fileId: bigint): void {
  emitterOf(platform).emit(String(fileId));
}

export function onFileChange(platform: Platform, fileId: bigint, listener: () => void): () => void {
  const e = emitterOf(platform);
  e.on(String(fileId), listener);
  return () => e.off(String(fileId), listener);
}

export type ImageType = SniffedImage;
export { sniffImage };

export function runTool(tool: 'ffmpeg' | 'ffprobe', args: string[], timeoutMs = 120_000): Promise<string> {
  const quiet = tool === 'ffmpeg' ? ['-hide_banner', '-loglevel', 'error', '-y'] : ['-v', 'error'];
  return new Promise((resolve, reject) => {
    execFile(tool, [...quiet, ...args], { timeout: timeoutMs, maxBuffer: 1 << 20 }, (err, stdout, stderr) => {
      if (!err) return resolve(stdout);
      if ((err as NodeJS.ErrnoException).code === 'ENOENT') return reject(new ApiFailure(503, `Media processing needs ${tool}, which is not installed (scripts/setup installs it)`));
      reject(new Error(`${tool} failed: ${stderr || err.message}`));
    });
  });
}

export interface Probe {
  width: number;
  height: number;
  /** Seconds; absent for still pictures. */
  duration?: number;
  hasVideo: boolean;
}

/** What ffprobe makes of a file; undefined when it cannot read it at all. */
export async function probe(path: string): Promise<Probe | undefined> {
  let out: string;
  try {
    out = await runTool('ffprobe', ['-show_entries', 'stream=codec_type,width,height:format=duration', '-of', 'json', path], 30_000);
  } catch (err) {
    if (err instanceof ApiFailure) throw err;
    return undefined;
  }
  const info = JSON.parse(out) as { streams?: { codec_type?: string; width?: number; height?: number }[]; format?: { duration?: string } };
  const video = info.streams?.find((s) => s.codec_type === 'video' && s.width && s.height);
  const duration = Number(info.format?.duration);
  return { width: video?.width ?? 0, height: video?.height ?? 0, hasVideo: !!video, duration: Number.isFinite(duration) ? duration : undefined };
}

/** How each image variant is cut: a square for avatars, otherwise a width the picture is fitted into. */
const UPLOAD_VARIANTS: Record<string, { square?: number; width?: number }> = {
  avatar: { square: 64 },
  thumbnail: { width: 480 },
  morwenprofile: { width: 1000 },
  public: { width: 1600 },
};

const EXTENSIONS: Record<ImageType, string> = { 'image/png': 'png', 'image/jpeg': 'jpg', 'image/gif': 'gif', 'image/webp': 'webp' };

const making = new Map<string, Promise<Buffer>>();

/**
 * One variant of an uploaded picture, made with ffmpeg on first request and kept beside the
 * original. Never enlarged. GIFs are served as uploaded in every variant: scaling would drop
 * their animation.
 */
export function imageVariant(platform: Platform, fileId: bigint, type: ImageType, variant: string): Promise<Buffer> {
  const dir = fileDir(platform, fileId);
  const original = join(dir, 'original');
  if (type === 'image/gif') return readFile(original);
  const name = UPLOAD_VARIANTS[variant] ? variant : 'morwenprofile';
  const target = join(dir, `${name}.${EXTENSIONS[type]}`);
  let job = making.get(target);
  if (!job) {
    job = readFile(target).catch(async () => {
      const cut = UPLOAD_VARIANTS[name];
      const filter = cut.square
        ? `scale=${cut.square}:${cut.square}:force_original_aspect_ratio=increase,crop=${cut.square}:${cut.square}`
        : `scale='min(${cut.width},iw)':-2`;
      const codec = type === 'image/webp' ? ['-c:v', 'libwebp', '-quality', '82'] : type === 'image/jpeg' ? ['-q:v', '3'] : [];
      const partial = `${target}.part-${process.pid}.${EXTENSIONS[type]}`;
      await runTool('ffmpeg', ['-i', original, '-vf', filter, '-frames:v', '1', ...codec, partial]);
      await rename(partial, target);
      return readFile(target);
    });
    const done = () => making.delete(target);
    job.then(done, done);
    making.set(target, job);
  }
  return job;
}

/** Writes bytes as the file's original, through a temporary name so a half-written file is never read. */
export async function storeOriginal(platform: Platform, fileId: bigint, bytes: Uint8Array): Promise<string> {
  const dir = fileDir(platform, fileId);
  await mkdir(dir, { recursive: true });
  const path = join(dir, 'original');
  await writeAtomically(path, bytes);
  return path;
}

async function writeAtomically(path: string, bytes: Uint8Array): Promise<void> {
  const partial = `${path}.part-${process.pid}`;
  await writeFile(partial, bytes);
  await rename(partial, path);
}

export async function removeFileDir(platform: Platform, fileId: bigint): Promise<void> {
  await rm(fileDir(platform, fileId), { recursive: true, force: true });
}

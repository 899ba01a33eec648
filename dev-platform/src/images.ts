import { deflateSync } from 'node:zlib';
import { createHash } from 'node:crypto';
import { lookFor } from './avatars.ts';
import { hsl } from './paint.ts';
import { paint, paintAway, type Painting } from './painter.ts';
import type { Platform } from './platform.ts';
import { imageVariant } from './media.ts';
import { uploadedImage } from './ops/uploads.ts';
import { isScene } from './scenes.ts';
import { DEMO_PEOPLE } from './seed-people.ts';

const CRC_TABLE = (() => {
  const table = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    table[n] = c >>> 0;
  }
  return table;
})();

function crc32(bytes: Uint8Array): number {
  let c = 0xffffffff;
  for (const b of bytes) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type: string, data: Uint8Array): Buffer {
  const out = Buffer.alloc(12 + data.length);
  out.writeUInt32BE(data.length, 0);
  out.write(type, 4, 'ascii');
  out.set(data, 8);
  out.writeUInt32BE(crc32(out.subarray(4, 8 + data.length)), 8 + data.length);
  return out;
}

/** Encodes an RGB picture (`pixels` is width × height × 3 bytes) as a PNG file. */
export function encodePng(width: number, height: number, pixels: Uint8Array): Buffer {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8); // 8-bit RGB, no interlace
  const rows = Buffer.alloc((width * 3 + 1) * height);
  for (let y = 0; y < height; y++) rows.set(pixels.subarray(y * width * 3, (y + 1) * width * 3), y * (width * 3 + 1) + 1);
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', deflateSync(rows)),
    chunk('IEND', new Uint8Array(0)),
  ]);
}

const VARIANT_SIZES: Record<string, number> = { avatar: 64, thumbnail: 128, morwenprofile: 256, public: 512 };

export function variantSize(variant: string): number {
  return VARIANT_SIZES[variant] ?? 256;
}

/**
 * A picture made from the image id: a symmetric 5 × 5 pattern in one colour on a soft background,
 * so every id gets the same recognisable image on every run.
 */
export function generatedPicture(imageId: string, size: number): Buffer {
  const digest = createHash('sha256').update(imageId).digest();
  const hue = (digest[0] << 8 | digest[1]) % 360;
  const fg = hsl(hue, 0.55, 0.5);
  const bg = hsl((hue + 180) % 360, 0.25, 0.92);
  const cell = Math.max(1, Math.floor(size / 6));
  const margin = Math.floor((size - cell * 5) / 2);
  const pixels = new Uint8Array(size * size * 3);
  for (let y = 0; y < size; y++) {
    for (let x = 0; x < size; x++) {
      const cx = Math.floor((x - margin) / cell);
      const cy = Math.floor((y - margin) / cell);
      const inside = x >= margin && y >= margin && cx < 5 && cy < 5;
      const col = cx < 3 ? cx : 4 - cx; // mirror the left half
      const on = inside && (digest[2 + cy * 3 + col] & 1) === 1;
      pixels.set(on ? fg : bg, (y * size + x) * 3);
    }
  }
  return encodePng(size, size, pixels);
}

/** Width of a post picture in each variant; avatars use `variantSize` squares. */
const SCENE_WIDTHS: Record<string, number> = { avatar: 160, thumbnail: 480, morwenprofile: 1000, public: 1600 };

const CACHE_LIMIT_BYTES = 48 << 20;
/** Painted pictures by what they show, least recently used first; a picture being painted is there too. */
const cache = new Map<string, Promise<Buffer>>();
const sizes = new Map<string, number>();
let cachedBytes = 0;

function remember(key: string, job: Painting): Promise<Buffer> {
  const found = cache.get(key);
  if (found) {
    cache.delete(key);
    cache.set(key, found);
    return found;
  }
  // Portraits and patterns take milliseconds; only scenes are worth another process.
  const painted = job.kind === 'scene' ? paintAway(job) : new Promise<Buffer>((resolve) => resolve(paint(job)));
  const painting = painted.then(
    (png) => {
      if (cache.get(key) === painting) {
        sizes.set(key, png.length);
        cachedBytes += png.length;
        for (const oldKey of cache.keys()) {
          if (cachedBytes <= CACHE_LIMIT_BYTES) break;
          forget(oldKey);
        }
      }
      return png;
    },
    (err: unknown) => {
      // A failed painting is not kept: the next request tries again.
      if (cache.get(key) === painting) cache.delete(key);
      throw err;
    },
  );
  cache.set(key, painting);
  return painting;
}

function forget(key: string): void {
  cache.delete(key);
  cachedBytes -= sizes.get(key) ?? 0;
  sizes.delete(key);
}

const PEOPLE = new Map(DEMO_PEOPLE.map((p) => [p.username.toLowerCase(), p]));

/**
 * The picture behind an image-delivery address: "avatar-<name>" is a portrait (a demo person's
 * own look, or one made from the name), a file id of a post picture is its scene, and any other
 * id gets a pattern of its own.
 */
export function pictureFor(platform: Platform, imageId: string, variant: string): Promise<Buffer> {
  const size = variantSize(variant);
  if (imageId === 'avatar-qelt') return remember(`logo@${size}`, { kind: 'logo', size });
  if (imageId.startsWith('avatar-')) {
    const name = imageId.slice('avatar-'.length).toLowerCase();
    const { look, color } = PEOPLE.get(name) ?? lookFor(name);
    return remember(`avatar-${name}@${size}`, { kind: 'portrait', look, color, size });
  }
  if (/^\d{1,20}$/.test(imageId)) {
    const file = platform.db.get<{ host_id: string | null }>("SELECT host_id FROM files WHERE id = ? AND host = 'images'", BigInt(imageId));
    const scene = file?.host_id?.startsWith('scene-') ? file.host_id.slice('scene-'.length) : undefined;
    if (scene && isScene(scene)) {
      const width = SCENE_WIDTHS[variant] ?? SCENE_WIDTHS.morwenprofile;
      return remember(`${scene}@${width}`, { kind: 'scene', name: scene, width });
    }
  }
  return remember(`${imageId}@${size}`, { kind: 'pattern', id: imageId, size });
}

/** A variant of a picture someone uploaded, with its type; undefined for any other image id. */
export function uploadedPicture(platform: Platform, imageId: string, variant: string): Promise<{ body: Buffer; type: string }> | undefined {
  if (!/^\d{1,20}$/.test(imageId)) return undefined;
  const id = BigInt(imageId);
  const type = uploadedImage(platform, id);
  if (!type) return undefined;
  return imageVariant(platform, id, type, variant).then((body) => ({ body, type }));
}

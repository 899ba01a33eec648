// The built-in sticker packs of the local platform, drawn here as small SVG pictures and served at
// /stickers/<pack slug>/<sticker name>.svg. Built-in packs count as installed for everyone.
import type { ServerResponse } from 'node:http';
import { ApiFailure } from './failure.ts';

export interface StickerDef {
  id: bigint;
  name: string;
  shortcode: string;
  /** Face colour, mouth and eyes of the drawn blob. */
  colour: string;
  mouth: 'smile' | 'grin' | 'open' | 'flat' | 'frown' | 'o';
  eyes: 'dots' | 'happy' | 'wink' | 'hearts' | 'closed';
}

export interface PackDef {
  id: bigint;
  slug: string;
  name: string;
  description: string;
  stickers: StickerDef[];
}

const sticker = (id: number, name: string, colour: string, mouth: StickerDef['mouth'], eyes: StickerDef['eyes']): StickerDef => ({
  id: BigInt(id), name, shortcode: `:${name}:`, colour, mouth, eyes,
});

export const STICKER_PACKS: readonly PackDef[] = [
  {
    id: 1n, slug: 'blobs', name: 'Qelt Blobs', description: 'Round friends for every mood.',
    stickers: [
      sticker(101, 'wave', '#ffd43b', 'smile', 'dots'),
      sticker(102, 'laugh', '#ffa94d', 'grin', 'happy'),
      sticker(103, 'love', '#ff8787', 'smile', 'hearts'),
      sticker(104, 'wink', '#69db7c', 'smile', 'wink'),
      sticker(105, 'sleepy', '#a5d8ff', 'flat', 'closed'),
      sticker(106, 'sad', '#b197fc', 'frown', 'dots'),
    ],
  },
  {
    id: 2n, slug: 'game_night', name: 'Game Night', description: 'For the board and the bench.',
    stickers: [
      sticker(201, 'gg', '#4dabf7', 'grin', 'happy'),
      sticker(202, 'wow', '#ffd43b', 'o', 'dots'),
      sticker(203, 'thinking', '#63e6be', 'flat', 'dots'),
      sticker(204, 'rematch', '#ff922b', 'open', 'wink'),
    ],
  },
];

export function findSticker(id: bigint): { pack: PackDef; sticker: StickerDef } | undefined {
  for (const pack of STICKER_PACKS) {
    const found = pack.stickers.find((s) => s.id === id);
    if (found) return { pack, sticker: found };
  }
  return undefined;
}

export function stickerUrl(publicUrl: string, pack: PackDef, s: StickerDef): string {
  return `${publicUrl}/stickers/${pack.slug}/${s.name}.svg`;
}

const MOUTHS: Record<StickerDef['mouth'], string> = {
  smile: '<path d="M42 76 Q64 96 86 76" fill="none" stroke="#212529" stroke-width="6" stroke-linecap="round"/>',
  grin: '<path d="M38 72 Q64 108 90 72 Z" fill="#212529"/><path d="M46 78 Q64 90 82 78" fill="#fff"/>',
  open: '<ellipse cx="64" cy="82" rx="14" ry="11" fill="#212529"/>',
  flat: '<path d="M46 82 H82" stroke="#212529" stroke-width="6" stroke-linecap="round"/>',
  frown: '<path d="M44 88 Q64 70 84 88" fill="none" stroke="#212529" stroke-width="6" stroke-linecap="round"/>',
  o: '<circle cx="64" cy="84" r="9" fill="#212529"/>',
};

const heart = (x: number) => `<path transform="translate(${x} 44)" d="M0 6 C0 -2 10 -2 10 6 C10 -2 20 -2 20 6 C20 14 10 18 10 22 C10 18 0 14 0 6 Z" fill="#e03131"/>`;
const EYES: Record<StickerDef['eyes'], string> = {
  dots: '<circle cx="46" cy="52" r="7" fill="#212529"/><circle cx="82" cy="52" r="7" fill="#212529"/>',
  happy: '<path d="M38 54 Q46 42 54 54 M74 54 Q82 42 90 54" fill="none" stroke="#212529" stroke-width="6" stroke-linecap="round"/>',
  wink: '<circle cx="46" cy="52" r="7" fill="#212529"/><path d="M74 54 Q82 46 90 54" fill="none" stroke="#212529" stroke-width="6" stroke-linecap="round"/>',
  hearts: heart(36) + heart(72),
  closed: '<path d="M38 54 Q46 60 54 54 M74 54 Q82 60 90 54" fill="none" stroke="#212529" stroke-width="6" stroke-linecap="round"/>',
};

export function stickerSvg(s: StickerDef): string {
  return `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 128 128" width="128" height="128">`
    + `<path d="M64 8 C100 8 120 34 120 66 C120 100 96 120 64 120 C30 120 8 100 8 66 C8 34 28 8 64 8 Z" fill="${s.colour}" stroke="#212529" stroke-width="4"/>`
    + `<ellipse cx="40" cy="30" rx="12" ry="7" fill="#fff" opacity="0.5"/>${EYES[s.eyes]}${MOUTHS[s.mouth]}</svg>`;
}

/** GET /stickers/<pack slug>/<name>.svg */
export function handleSticker(path: string, res: ServerResponse): void {
  const match = /^\/stickers\/([a-z_]+)\/([a-z_]+)\.svg$/.exec(path);
  const pack = match && STICKER_PACKS.find((p) => p.slug === match[1]);
  const found = pack?.stickers.find((s) => s.name === match![2]);
  if (!found) throw new ApiFailure(404, 'Sticker not found');
  res.writeHead(200, { 'Content-Type': 'image/svg+xml', 'Cache-Control': 'public, max-age=86400', 'X-Content-Type-Options': 'nosniff' });
  res.end(stickerSvg(found));
}

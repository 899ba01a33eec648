import { expect, it } from 'vitest';
import type { Sticker } from '../../foundation/operations.ts';
import { filterStickers } from './stickers.ts';

const sticker = (name: string, shortcode?: string) => ({ id: 1n, packId: 1n, name, shortcode, imageUrl: '' }) as Sticker;
const pack = [sticker('Wave', ':hello:'), sticker('laugh', ':lol:'), sticker('sleepy')];

it.each([
  ['', ['Wave', 'laugh', 'sleepy']],
  ['  WA ', ['Wave']],
  ['hell', ['Wave']],
  ['l', ['Wave', 'laugh', 'sleepy']],
  ['zzz', []],
])('%j shows %j', (query, names) => {
  expect(filterStickers(pack, query).map((s) => s.name)).toEqual(names);
});

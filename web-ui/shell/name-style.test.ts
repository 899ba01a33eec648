import { expect, it } from 'vitest';
import { contrastRatio, nameStyle, parseHex, readableOn } from './name-style.ts';

const DARK = '#182238';
const LIGHT = '#ffffff';

it.each([
  ['a dark blue on a dark surface', '#1e3a8a', DARK],
  ['a pale yellow on white', '#fde68a', LIGHT],
  ['black on black', '#000', '#000000'],
])('lifts %s to 4.5:1', (_, colour, surface) => {
  const fixed = readableOn(colour, parseHex(surface)!);
  expect(contrastRatio(parseHex(fixed)!, parseHex(surface)!)).toBeGreaterThanOrEqual(4.5);
});

it('keeps a colour that already reads, and anything it cannot parse', () => {
  expect(readableOn('#fbbf24', parseHex(DARK)!)).toBe('#fbbf24');
  expect(readableOn('red', parseHex(DARK)!)).toBe('red');
});

it('fits both gradient ends to the surface it is given, and leaves them alone without one', () => {
  const user = { nameColor: '000080', nameColor2: '#800000' };
  expect(nameStyle(user).style).toContain('#000080, #800000');
  const fitted = nameStyle(user, DARK).style.match(/#[0-9a-f]{6}/g)!;
  for (const end of fitted) expect(contrastRatio(parseHex(end)!, parseHex(DARK)!)).toBeGreaterThanOrEqual(4.5);
});

// The rows and cards of the themes the views are looked at in (winter light, default dark).
const SURFACES = { 'winter light card': '#ffffff', 'winter light chat': '#e8f0f8', 'default dark card': '#182238', 'default dark chat': '#0b1020' };
const mixed = (surface: string, text: string, share: number) => {
  const [s, t] = [parseHex(surface)!, parseHex(text)!];
  return s.map((v, i) => v + (t[i] - v) * share) as [number, number, number];
};

it.each(Object.entries(SURFACES))('keeps a glowing name readable on its own halo: %s', (_, surface) => {
  // esme's pink with a glow; the checker sees about a fifth to a quarter of the glow under the letters.
  const drawn = nameStyle({ nameColor: 'f783ac', nameEffect: 'glow' }, surface).style.match(/#[0-9a-f]{6}/)![0];
  for (const share of [0, 0.25]) expect(contrastRatio(parseHex(drawn)!, mixed(surface, drawn, share))).toBeGreaterThanOrEqual(4.5);
  // Without the glow the same pink only needs to read on the bare surface.
  const plain = nameStyle({ nameColor: 'f783ac' }, parseHex(surface)).style.match(/#[0-9a-f]{6}/)?.[0] ?? '#f783ac';
  expect(contrastRatio(parseHex(plain)!, parseHex(surface)!)).toBeGreaterThanOrEqual(4.5);
});

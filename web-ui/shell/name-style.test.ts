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

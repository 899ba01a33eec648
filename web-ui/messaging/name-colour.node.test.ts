import { describe, expect, it } from 'vitest';
import { contrastRatio, readableOn } from '../shell/name-style.ts';
import { parseColour } from './name-colour.ts';

const WHITE: [number, number, number] = [255, 255, 255];
const NIGHT: [number, number, number] = [15, 18, 32];

// Names are fitted by the shell's name style; these are the chat backgrounds they meet.
describe('name colours', () => {
  it.each([
    ['a light blue on white is darkened until it reads', '#4dabf7', WHITE],
    ['a yellow on white', '#fcc419', WHITE],
    ['a deep purple on a night background is lightened', '#2b0a5c', NIGHT],
    ['a grey on a mid-grey surface is darkened, as lightening cannot reach 4.5:1 there', '#8a8a8a', [150, 150, 150]],
  ] as const)('%s', (_what, colour, background) => {
    const drawn = readableOn(colour, [...background]);
    expect(contrastRatio(parseColour(drawn)!, [...background])).toBeGreaterThanOrEqual(4.5);
    expect(drawn).not.toBe(colour);
  });

  it('keeps a colour that already reads, and reads the page\'s colours', () => {
    expect(readableOn('#4dabf7', NIGHT)).toBe('#4dabf7');
    expect(parseColour('rgb(12, 34, 56)')).toEqual([12, 34, 56]);
    expect(parseColour('rgba(1, 2, 3, 0.5)')).toEqual([1, 2, 3]);
    expect(parseColour('red; background: url(x)')).toBeUndefined();
  });
});

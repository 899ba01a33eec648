import { describe, expect, it } from 'vitest';
import type { ParticipantInfo } from './call-types.ts';
import { formatElapsed, gridClass, initials, nextFocus, normaliseInset, ringingText } from './call-view-logic.ts';

const phrase = (key: string, values: Record<string, string | number> = {}) => `${key}(${Object.values(values).join(',')})`;
const person = (identity: string, isScreenSharing = false) => ({ identity, name: identity, isScreenSharing }) as ParticipantInfo;

describe('header', () => {
  it.each([
    [[], 'callViewRinging()'],
    [['bob'], 'callViewRingingName(bob)'],
    [['bob', 'cat'], 'callViewRingingTwo(bob,cat)'],
    [['bob', 'cat', 'dan'], 'callViewRingingMany(bob,2)'],
  ])('rings %j as %s', (names, want) => expect(ringingText(phrase, names)).toBe(want));

  it.each([[0, '0:00'], [65, '1:05'], [3599, '59:59'], [3725, '1:02:05'], [36000, '10:00:00']])('shows %i s as %s', (s, want) =>
    expect(formatElapsed(s)).toBe(want));

  it.each([['ann lee', 'AL'], ['ann', 'A'], ['ann  bea cat', 'AB'], ['élan vital', 'ÉV'], ['', '']])('initials of %j are %j', (name, want) =>
    expect(initials(name)).toBe(want));
});

it.each([[1, 'grid1'], [2, 'grid2'], [3, 'grid3'], [4, 'grid4'], [5, 'grid6'], [6, 'grid6'], [7, 'gridMany']])('lays %i tiles out as %s', (n, want) =>
  expect(gridClass(n)).toBe(want));

describe('focus rules', () => {
  const present = new Set(['me', 'bob', 'cat']);
  it('focuses the first new screen share unless the user dismissed focusing', () => {
    expect(nextFocus(undefined, false, [person('bob', true)], present).focus).toEqual({ identity: 'bob', kind: 'screen' });
    expect(nextFocus(undefined, true, [person('bob', true)], present).focus).toBeUndefined();
  });
  it('drops a screen focus when sharing stops, and clears the dismissal with no sharers', () => {
    expect(nextFocus({ identity: 'bob', kind: 'screen' }, true, [], present)).toEqual({ focus: undefined, dismissed: false });
    expect(nextFocus({ identity: 'bob', kind: 'screen' }, false, [person('cat', true)], present).focus).toEqual({ identity: 'cat', kind: 'screen' });
  });
  it('keeps a camera focus while the person stays, and drops it when they leave', () => {
    expect(nextFocus({ identity: 'cat', kind: 'camera' }, false, [], present).focus).toEqual({ identity: 'cat', kind: 'camera' });
    expect(nextFocus({ identity: 'dan', kind: 'camera' }, false, [], present).focus).toBeUndefined();
  });
});

describe('camera inset', () => {
  it.each([
    ['narrower than 0.12', { x: 0.5, y: 0.5, w: 0.01 }, { w: 0.12 }],
    ['wider than 0.5', { x: 0, y: 0, w: 0.9 }, { w: 0.5 }],
    ['past the right and bottom edges', { x: 0.95, y: 0.99, w: 0.24 }, { x: 0.76, y: 1 - (0.24 * 1600) / (16 / 9) / 900 }],
    ['past the left and top edges', { x: -0.3, y: -1, w: 0.24 }, { x: 0, y: 0 }],
  ])('is kept in the area when %s', (_, inset, want) => {
    const got = normaliseInset(inset, 1600, 900);
    for (const [key, value] of Object.entries(want)) expect(got[key as 'x' | 'y' | 'w']).toBeCloseTo(value, 10);
  });
  it('treats an area with no height as zero inset height', () => expect(normaliseInset({ x: 0.5, y: 2, w: 0.3 }, 800, 0)).toEqual({ x: 0.5, y: 1, w: 0.3 }));
});

import { expect, it } from 'vitest';
import { relativeAge, relativeTime } from './relative-time.ts';

const S = 1_000;
const M = 60 * S;
const H = 60 * M;
const D = 24 * H;
const MONTH = 30.44 * D;
const YEAR = 365.25 * D;

it.each([
  [0, '0s'], [59 * S + 999, '59s'], [60 * S, '1m'], [90 * S, '1m'], [59 * M + 59 * S, '59m'],
  [H, '1h'], [23 * H + 59 * M, '23h'], [D, '1d'], [6 * D + 23 * H, '6d'], [7 * D, '1w'],
  [27 * D, '3w'], [28 * D, '1mo'], [MONTH, '1mo'], [2 * MONTH, '2mo'], [YEAR, '11mo'], [12 * MONTH, '1y'],
  [2 * YEAR, '2y'], [10 * YEAR + D, '10y'],
])('%i ms ago reads %s', (ms, want) => {
  expect(relativeTime(new Date(0), new Date(ms))).toBe(want);
});

it('reads a moment in the future as just now', () => {
  expect(relativeAge(new Date(5 * M), new Date(0))).toEqual({ count: 0, unit: 's' });
});

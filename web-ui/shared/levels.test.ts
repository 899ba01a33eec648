import { describe, expect, it } from 'vitest';
import { LEVEL_TABLE, getProgressToNextLevel, levelForPoints, minPointsForLevel, pointsToNextLevel } from './levels.ts';

describe('level table', () => {
  it.each([[1, 0n], [2, 10n], [3, 24n], [4, 33n], [5, 45n], [6, 62n], [7, 86n], [8, 120n], [9, 168n], [10, 235n], [20, 6_724n], [23, 18_446n], [125, 14_822_321_055_851_026_766n]])(
    'level %i starts at %s points', (level, points) => expect(minPointsForLevel(level)).toBe(points));

  it('has 125 strictly increasing 64-bit thresholds growing about 1.4-fold from level 8', () => {
    expect(LEVEL_TABLE).toHaveLength(125);
    for (let i = 1; i < LEVEL_TABLE.length; i++) {
      expect(LEVEL_TABLE[i]).toBeGreaterThan(LEVEL_TABLE[i - 1]);
      if (i >= 8) {
        const growth = Number(LEVEL_TABLE[i]) / Number(LEVEL_TABLE[i - 1]);
        expect(growth).toBeGreaterThan(1.3);
        expect(growth).toBeLessThan(1.5);
      }
    }
    expect(LEVEL_TABLE[124]).toBeLessThan(1n << 64n);
  });
});

describe('level functions', () => {
  it.each([[0n, 1], [9n, 1], [10n, 2], [23n, 2], [24n, 3], [6_724n, 20], [14_822_321_055_851_026_765n, 124], [(1n << 64n) - 1n, 125]])(
    '%s points is level %i', (points, level) => expect(levelForPoints(points)).toBe(level));

  it.each([[17n, 50], [10n, 0], [23n, 92], [0n, 0], [14_822_321_055_851_026_766n, 100]])('progress from %s points is %i', (points, want) =>
    expect(getProgressToNextLevel(points)).toBe(want));

  it('counts the points to the next level', () => {
    expect(pointsToNextLevel(17n, 2)).toBe(7n);
    expect(pointsToNextLevel(0n, 125)).toBe(0n);
  });

  it.each([
    ['negative points', () => levelForPoints(-1n), 'Points must be a non-negative number'],
    ['level 0', () => minPointsForLevel(0), 'Level must be 1 or higher'],
    ['a number for progress', () => getProgressToNextLevel(17 as unknown as bigint), 'You called getProgressToNextLevel with a number instead of a bigint'],
  ])('rejects %s', (_, call, message) => expect(call).toThrow(message));
});

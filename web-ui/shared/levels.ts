// Levels from points. Known anchors are fixed; the levels between them grow geometrically
// (about 1.4-fold per level from level 8 on), so the curve has no visible kinks.

const ANCHORS: ReadonlyArray<readonly [number, bigint]> = [
  [1, 0n], [2, 10n], [3, 24n], [4, 33n], [5, 45n], [6, 62n], [7, 86n], [8, 120n], [9, 168n], [10, 235n],
  [20, 6_724n], [23, 18_446n], [125, 14_822_321_055_851_026_766n],
];

export const MAX_LEVEL = 125;

function buildTable(): bigint[] {
  const table: bigint[] = [];
  for (let i = 0; i + 1 < ANCHORS.length; i++) {
    const [fromLevel, fromPoints] = ANCHORS[i];
    const [toLevel, toPoints] = ANCHORS[i + 1];
    table[fromLevel - 1] = fromPoints;
    const ratio = (Number(toPoints) / Number(fromPoints)) ** (1 / (toLevel - fromLevel));
    for (let level = fromLevel + 1; level < toLevel; level++) {
      table[level - 1] = BigInt(Math.round(Number(fromPoints) * ratio ** (level - fromLevel)));
    }
  }
  const [lastLevel, lastPoints] = ANCHORS[ANCHORS.length - 1];
  table[lastLevel - 1] = lastPoints;
  return table;
}

/** Minimum points of each level; index 0 is level 1. */
export const LEVEL_TABLE: readonly bigint[] = buildTable();

function toBig(points: bigint | number): bigint {
  return typeof points === 'bigint' ? points : BigInt(Math.trunc(points));
}

export function levelForPoints(points: bigint | number): number {
  const value = toBig(points);
  if (value < 0n) throw new Error('Points must be a non-negative number');
  let level = 1;
  while (level < MAX_LEVEL && LEVEL_TABLE[level] <= value) level++;
  return level;
}

export function minPointsForLevel(level: number): bigint {
  if (!(level >= 1)) throw new Error('Level must be 1 or higher');
  return LEVEL_TABLE[Math.min(Math.trunc(level), MAX_LEVEL) - 1];
}

/** Points still missing to reach the level after `level`; 0 at the top level. */
export function pointsToNextLevel(points: bigint | number, level: number): bigint {
  if (level >= MAX_LEVEL) return 0n;
  const missing = minPointsForLevel(level + 1) - toBig(points);
  return missing > 0n ? missing : 0n;
}

/** Whole percent of the way from the current level's minimum to the next one's. */
export function getProgressToNextLevel(points: bigint): number {
  if (typeof points !== 'bigint') {
    throw new Error(`You called getProgressToNextLevel with a ${typeof points} instead of a bigint`);
  }
  const level = levelForPoints(points);
  if (level >= MAX_LEVEL) return 100;
  const floor = minPointsForLevel(level);
  const next = minPointsForLevel(level + 1);
  return Number(((points - floor) * 100n) / (next - floor));
}

import { expect, it } from 'vitest';
import { shortenPoints } from './points.ts';

it.each([
  [0n, '0'], [999n, '999'], [1_000n, '1.0k'], [12_345n, '12.3k'], [999_999n, '999.9k'], [1_000_000n, '1.0M'],
  [999_999_999n, '999.9M'], [1_000_000_000n, '1.0B'], [1_299_999_999_999n, '1299.9B'], [1999, '1.9k'],
])('%s points read %s', (points, want) => expect(shortenPoints(points)).toBe(want));

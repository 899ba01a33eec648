/**
 * Time to build the demo world (in memory and in a database file, as `npm start -- --seed` does)
 * and to paint the pictures `/img` serves, each the median of several runs in this process.
 *
 *   npm run bench:seed       (RUNS overrides the number of runs)
 */
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { defaultConfig } from '../src/config.ts';
import { paint } from '../src/painter.ts';
import { Platform } from '../src/platform.ts';
import { DEMO_PEOPLE, seed } from '../src/seed.ts';

const RUNS = Number(process.env.RUNS ?? 5);

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

function timed(work: () => void): number {
  const began = performance.now();
  work();
  return performance.now() - began;
}

function seedTimes(memory: boolean): number[] {
  return Array.from({ length: RUNS }, () => {
    const dataDir = mkdtempSync(join(tmpdir(), 'qelt-seed-bench-'));
    const platform = new Platform({ ...defaultConfig(), memory, dataDir, quiet: true });
    try {
      return timed(() => seed(platform));
    } finally {
      platform.close();
      rmSync(dataDir, { recursive: true, force: true });
    }
  });
}

const ann = DEMO_PEOPLE.find((p) => p.username === 'ann')!;
const paintings: [string, () => unknown][] = [
  ['portrait, avatar (64 px)', () => paint({ kind: 'portrait', look: ann.look, color: ann.color, size: 64 })],
  ['portrait, morwenprofile (256 px)', () => paint({ kind: 'portrait', look: ann.look, color: ann.color, size: 256 })],
  ['logo, avatar (64 px)', () => paint({ kind: 'logo', size: 64 })],
  ['sunset scene, morwenprofile (1000 × 625)', () => paint({ kind: 'scene', name: 'sunset-1', width: 1000 })],
  ['night scene, morwenprofile (1000 × 625)', () => paint({ kind: 'scene', name: 'night-1', width: 1000 })],
  ['board scene, morwenprofile (1000 × 1000)', () => paint({ kind: 'scene', name: 'board-1', width: 1000 })],
];

console.log(`demo world, median of ${RUNS} runs`);
console.log(`  seed in memory:        ${median(seedTimes(true)).toFixed(0)} ms`);
console.log(`  seed into a new file:  ${median(seedTimes(false)).toFixed(0)} ms`);
console.log('pictures, first paint of each (later requests come from the cache), median');
for (const [what, paint] of paintings) {
  console.log(`  ${what.padEnd(42)} ${median(Array.from({ length: RUNS }, () => timed(paint))).toFixed(1)} ms`);
}

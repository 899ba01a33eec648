/**
 * Time to build the demo world (in memory and in a database file, as `npm start -- --seed` does)
 * and to paint the pictures `/img` serves, each the median of several runs in this process.
 *
 *   npm run bench:seed       (RUNS overrides the number of runs)
 */
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { paintLogo, paintPortrait } from '../src/avatars.ts';
import { defaultConfig } from '../src/config.ts';
import { encodePng } from '../src/images.ts';
import type { Canvas } from '../src/paint.ts';
import { Platform } from '../src/platform.ts';
import { paintScene } from '../src/scenes.ts';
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

const png = (canvas: Canvas) => encodePng(canvas.width, canvas.height, canvas.bytes());
const ann = DEMO_PEOPLE.find((p) => p.username === 'ann')!;
const paintings: [string, () => unknown][] = [
  ['portrait, avatar (64 px)', () => png(paintPortrait(ann.look, ann.color, 64))],
  ['portrait, morwenprofile (256 px)', () => png(paintPortrait(ann.look, ann.color, 256))],
  ['logo, avatar (64 px)', () => png(paintLogo(64))],
  ['sunset scene, morwenprofile (1000 × 625)', () => png(paintScene('sunset-1', 1000))],
  ['night scene, morwenprofile (1000 × 625)', () => png(paintScene('night-1', 1000))],
  ['board scene, morwenprofile (1000 × 1000)', () => png(paintScene('board-1', 1000))],
];

console.log(`demo world, median of ${RUNS} runs`);
console.log(`  seed in memory:        ${median(seedTimes(true)).toFixed(0)} ms`);
console.log(`  seed into a new file:  ${median(seedTimes(false)).toFixed(0)} ms`);
console.log('pictures, median of the runs (first paint of an address; later ones come from the cache)');
for (const [what, paint] of paintings) {
  console.log(`  ${what.padEnd(42)} ${median(Array.from({ length: RUNS }, () => timed(paint))).toFixed(1)} ms`);
}

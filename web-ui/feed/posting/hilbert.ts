// The order in which the upload progress view fills its 16 × 16 grid: along a Hilbert curve, so
// the filled part grows as one compact patch.

export const GRID = 16;
export const CELLS = GRID * GRID;

/** The grid cell (x, y) of position `d` on the Hilbert curve over an n × n grid (n a power of two). */
export function hilbertCell(d: number, n = GRID): [number, number] {
  let x = 0;
  let y = 0;
  let t = d;
  for (let s = 1; s < n; s *= 2) {
    const rx = 1 & Math.floor(t / 2);
    const ry = 1 & (t ^ rx);
    if (ry === 0) {
      if (rx === 1) {
        x = s - 1 - x;
        y = s - 1 - y;
      }
      [x, y] = [y, x];
    }
    x += s * rx;
    y += s * ry;
    t = Math.floor(t / 4);
  }
  return [x, y];
}

/** How many squares show at `percent` (0–100). */
export function squaresAt(percent: number): number {
  return Math.max(0, Math.min(CELLS, Math.floor((percent / 100) * CELLS)));
}

/** The fill of a square without a preview: a random blue. */
export function randomBlue(random = Math.random): string {
  const red = 59 + Math.floor(random() * 101);
  const green = 130 + Math.floor(random() * 101);
  return `rgb(${red}, ${green}, 246)`;
}

export interface Drift {
  x: number;
  y: number;
  vx: number;
  vy: number;
}

/** One animation frame of a drifting square inside a box `width` wide: rises, slows, bounces off the sides. */
export function driftStep(s: Drift, size: number, width: number): Drift {
  let vx = s.vx * 0.98;
  const vy = (s.vy - 0.3) * 0.98;
  let x = s.x + vx;
  if (x < 0) {
    x = 0;
    vx = -vx * 0.8;
  } else if (x > width - size) {
    x = width - size;
    vx = -vx * 0.8;
  }
  return { x, y: s.y + vy, vx, vy };
}

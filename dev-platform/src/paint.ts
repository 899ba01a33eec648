import { createHash } from 'node:crypto';

/**
 * A small vector painter for the generated pictures: shapes are signed distance functions in
 * unit coordinates (the shorter side of the picture is 1), filled with one-pixel anti-aliasing,
 * so one drawing renders sharply at every size the image variants ask for.
 */
export type Rgb = readonly [number, number, number];
/** Distance from the shape's edge, negative inside, in units. */
export type Shape = (x: number, y: number) => number;
/** Area a shape can touch, in units: [left, top, right, bottom]. */
export type Bounds = readonly [number, number, number, number];

export function hex(color: string): Rgb {
  const n = Number.parseInt(color.replace(/^#/, ''), 16);
  return [(n >> 16) & 255, (n >> 8) & 255, n & 255];
}

export function mix(a: Rgb, b: Rgb, t: number): Rgb {
  return [a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t];
}

/** A colour from hue (degrees), saturation and lightness (0 to 1). */
export function hsl(h: number, s: number, l: number): [number, number, number] {
  const a = s * Math.min(l, 1 - l);
  const f = (n: number) => {
    const k = (n + h / 30) % 12;
    return Math.round(255 * (l - a * Math.max(-1, Math.min(k - 3, 9 - k, 1))));
  };
  return [f(0), f(8), f(4)];
}

export const toHex = ([r, g, b]: Rgb): string => ((r << 16) | (g << 8) | b).toString(16).padStart(6, '0');

export const WHITE: Rgb = [255, 255, 255];
export const BLACK: Rgb = [0, 0, 0];

export const lighter = (c: Rgb, t: number): Rgb => mix(c, WHITE, t);
export const darker = (c: Rgb, t: number): Rgb => mix(c, BLACK, t);

/** Deterministic pseudo-random numbers in [0, 1) from a text (mulberry32 seeded from its SHA-256). */
export function randomFrom(text: string): () => number {
  let state = createHash('sha256').update(text).digest().readUInt32LE(0);
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

// Math.hypot is several times slower than the square root here, and these run per pixel.
const length = (x: number, y: number) => Math.sqrt(x * x + y * y);

export const circle = (cx: number, cy: number, r: number): Shape => (x, y) => length(x - cx, y - cy) - r;

/** A close approximation of the ellipse's distance (exact on the axes), good for edge smoothing. */
export const ellipse = (cx: number, cy: number, rx: number, ry: number): Shape => (x, y) => {
  const px = (x - cx) / rx;
  const py = (y - cy) / ry;
  const k0 = length(px, py);
  const k1 = length(px / rx, py / ry);
  return k1 === 0 ? -Math.min(rx, ry) : (k0 * (k0 - 1)) / k1;
};

/** A box of half-width `hw` and half-height `hh` around (cx, cy) with corners of radius `r`. */
export const box = (cx: number, cy: number, hw: number, hh: number, r = 0): Shape => (x, y) => {
  const qx = Math.abs(x - cx) - hw + r;
  const qy = Math.abs(y - cy) - hh + r;
  return length(Math.max(qx, 0), Math.max(qy, 0)) + Math.min(Math.max(qx, qy), 0) - r;
};

/** Any simple polygon, points in order. */
export const polygon = (points: readonly (readonly [number, number])[]): Shape => (x, y) => {
  let d = Infinity;
  let inside = false;
  for (let i = 0, j = points.length - 1; i < points.length; j = i++) {
    const [ax, ay] = points[j];
    const [bx, by] = points[i];
    const ex = bx - ax;
    const ey = by - ay;
    const t = Math.max(0, Math.min(1, ((x - ax) * ex + (y - ay) * ey) / (ex * ex + ey * ey)));
    d = Math.min(d, length(x - ax - ex * t, y - ay - ey * t));
    if (ay > y !== by > y && x < (ex * (y - ay)) / ey + ax) inside = !inside;
  }
  return inside ? -d : d;
};

export const outline = (shape: Shape, thickness: number): Shape => (x, y) => Math.abs(shape(x, y)) - thickness / 2;
export const union = (...shapes: Shape[]): Shape => (x, y) => {
  let d = Infinity;
  for (const s of shapes) d = Math.min(d, s(x, y));
  return d;
};
export const intersect = (...shapes: Shape[]): Shape => (x, y) => {
  let d = -Infinity;
  for (const s of shapes) d = Math.max(d, s(x, y));
  return d;
};
export const subtract = (shape: Shape, cut: Shape): Shape => (x, y) => Math.max(shape(x, y), -cut(x, y));
export const above = (limit: number): Shape => (_x, y) => y - limit;
export const under = (limit: number): Shape => (_x, y) => limit - y;
export const rotated = (shape: Shape, cx: number, cy: number, angle: number): Shape => {
  const c = Math.cos(angle);
  const s = Math.sin(angle);
  return (x, y) => shape(cx + (x - cx) * c + (y - cy) * s, cy - (x - cx) * s + (y - cy) * c);
};

export class Canvas {
  /** Pixels per unit. */
  readonly scale: number;
  /** Width and height in units. */
  readonly w: number;
  readonly h: number;
  private readonly rgb: Float32Array;

  constructor(
    readonly width: number,
    readonly height: number,
  ) {
    this.scale = Math.min(width, height);
    this.w = width / this.scale;
    this.h = height / this.scale;
    this.rgb = new Float32Array(width * height * 3);
  }

  /** Top-to-bottom gradient through colour stops at unit heights. */
  gradient(stops: readonly (readonly [number, Rgb])[]): void {
    for (let py = 0; py < this.height; py++) {
      const y = (py + 0.5) / this.scale;
      let k = 0;
      while (k < stops.length - 2 && y > stops[k + 1][0]) k++;
      const [y0, c0] = stops[k];
      const [y1, c1] = stops[Math.min(k + 1, stops.length - 1)];
      const c = mix(c0, c1, y1 === y0 ? 0 : Math.max(0, Math.min(1, (y - y0) / (y1 - y0))));
      for (let px = 0; px < this.width; px++) this.rgb.set(c, (py * this.width + px) * 3);
    }
  }

  /** Fills `shape` with `color`; `bounds` (in units) limits the work to where the shape can be. */
  fill(shape: Shape, color: Rgb, opacity = 1, bounds: Bounds = [0, 0, this.w, this.h]): void {
    const s = this.scale;
    const x0 = Math.max(0, Math.floor(bounds[0] * s) - 1);
    const y0 = Math.max(0, Math.floor(bounds[1] * s) - 1);
    const x1 = Math.min(this.width, Math.ceil(bounds[2] * s) + 1);
    const y1 = Math.min(this.height, Math.ceil(bounds[3] * s) + 1);
    for (let py = y0; py < y1; py++) {
      const y = (py + 0.5) / s;
      for (let px = x0; px < x1; px++) {
        const coverage = Math.min(1, Math.max(0, 0.5 - shape((px + 0.5) / s, y) * s)) * opacity;
        if (coverage <= 0) continue;
        const i = (py * this.width + px) * 3;
        this.rgb[i] += (color[0] - this.rgb[i]) * coverage;
        this.rgb[i + 1] += (color[1] - this.rgb[i + 1]) * coverage;
        this.rgb[i + 2] += (color[2] - this.rgb[i + 2]) * coverage;
      }
    }
  }

  /** Fills between the curves y = top(x) and y = bottom(x), working them out once per column. */
  fillBetween(top: (x: number) => number, color: Rgb, opacity = 1, bottom: (x: number) => number = () => this.h): void {
    const s = this.scale;
    for (let px = 0; px < this.width; px++) {
      const x = (px + 0.5) / s;
      const start = top(x) * s;
      const end = bottom(x) * s;
      for (let py = Math.max(0, Math.floor(start)); py < Math.min(this.height, Math.ceil(end)); py++) {
        const coverage = Math.min(1, Math.max(0, py + 1 - start), Math.max(0, end - py)) * opacity;
        if (coverage <= 0) continue;
        const i = (py * this.width + px) * 3;
        this.rgb[i] += (color[0] - this.rgb[i]) * coverage;
        this.rgb[i + 1] += (color[1] - this.rgb[i + 1]) * coverage;
        this.rgb[i + 2] += (color[2] - this.rgb[i + 2]) * coverage;
      }
    }
  }

  fillCircle(cx: number, cy: number, r: number, color: Rgb, opacity = 1): void {
    this.fill(circle(cx, cy, r), color, opacity, [cx - r, cy - r, cx + r, cy + r]);
  }

  fillBox(cx: number, cy: number, hw: number, hh: number, color: Rgb, r = 0, opacity = 1): void {
    this.fill(box(cx, cy, hw, hh, r), color, opacity, [cx - hw, cy - hh, cx + hw, cy + hh]);
  }

  /** 8-bit RGB rows, top first. */
  bytes(): Uint8Array {
    const out = new Uint8Array(this.rgb.length);
    for (let i = 0; i < out.length; i++) out[i] = Math.round(Math.min(255, Math.max(0, this.rgb[i])));
    return out;
  }
}

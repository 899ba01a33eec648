// The background sky's geometry: background stars from a fixed seed, the stereographic view,
// where the view turns for each page, and how stars look.

export const FIELD_OF_VIEW = 0.67 * Math.PI;
export const BACKGROUND_STAR_COUNT = 5000;

/** The generator behind the faint stars; the same seed gives the same sky every start. */
export function lcg(seed: number): () => number {
  let state = seed;
  return () => {
    // The low 31 bits of the product survive 32-bit wrap-around, so imul gives the exact result.
    state = (Math.imul(state, 1103515245) + 12345) & 2147483647;
    return state / 2147483647;
  };
}

export interface BackgroundStar {
  x: number;
  y: number;
  z: number;
  size: number;
  brightness: number;
  speed: number;
  phase: number;
}

export function backgroundStars(count = BACKGROUND_STAR_COUNT, seed = 42): BackgroundStar[] {
  const next = lcg(seed);
  const stars: BackgroundStar[] = [];
  for (let i = 0; i < count; i++) {
    // Uniform over the sphere: z uniform in [-1, 1], longitude uniform.
    const z = next() * 2 - 1;
    const lon = next() * Math.PI * 2;
    const r = Math.sqrt(1 - z * z);
    stars.push({
      x: r * Math.cos(lon), y: z, z: r * Math.sin(lon),
      size: 0.1 + next() * 0.5, brightness: 0.2 + next() * 0.4, speed: 0.5 + next() * 2, phase: next() * Math.PI * 2,
    });
  }
  return stars;
}

/** Unit vector of a sky position (hours, degrees); y points to the celestial pole. */
export function skyVector(raHours: number, decDeg: number): [number, number, number] {
  const ra = (raHours / 24) * Math.PI * 2;
  const dec = (decDeg / 180) * Math.PI;
  return [Math.cos(dec) * Math.cos(ra), Math.sin(dec), Math.cos(dec) * Math.sin(ra)];
}

const YAW_BY_SEGMENT: Record<string, number> = {
  settings: 0, hot: 0.8, play: 1, messages: 1.2, g: 1.4, groups: 1.4, notifications: 1.5, profile: 1.6, login: 1.7, shop: 1.8,
};

/** Where the view turns for a page, or after a sidebar click at a height fraction. */
export function yawTarget(path: string, sidebarFraction: number | null): number {
  if (sidebarFraction !== null) return Math.PI / 2 + sidebarFraction * 1.5 * Math.PI;
  const segment = path.split('/')[1] ?? '';
  return (YAW_BY_SEGMENT[segment] ?? 1) * Math.PI;
}

export function pitchTarget(scrollTop: number): number {
  return 0.3 + scrollTop * 0.0002;
}

/** One frame's move towards a target angle: 8 % of the gap, the short way round; snaps when close. */
export function approachAngle(current: number, target: number, wrap: boolean): number {
  let diff = target - current;
  if (wrap) diff = Math.atan2(Math.sin(diff), Math.cos(diff));
  if (Math.abs(diff) < 0.001) return wrap ? target : target;
  return current + diff * 0.08;
}

/** Catalogue star size and brightness from magnitude; linked stars stand out a little. */
export function starLook(mag: number, linked: boolean): { size: number; brightness: number } {
  const t = Math.max(0, Math.min(1, (6 - mag) / 7.5));
  return { size: Math.sqrt(1 + t * 2.5), brightness: Math.min(1, (0.5 + t * 0.5) * (linked ? 1.2 : 1)) };
}

export const SPECTRAL_COLOURS: Readonly<Record<string, string>> = {
  O: '155,176,255', B: '170,191,255', A: '202,215,255', F: '248,247,255', G: '255,244,234', K: '255,210,161', M: '255,180,108',
};

export interface View {
  yaw: number;
  pitch: number;
  width: number;
  height: number;
}

/** Rotation rows for a view: applies yaw about the pole, then pitch. */
export function viewMatrix(yaw: number, pitch: number): number[] {
  const cy = Math.cos(yaw), sy = Math.sin(yaw), cp = Math.cos(pitch), sp = Math.sin(pitch);
  // Row-major 3×3: R = Rx(pitch) · Ry(yaw)
  return [cy, 0, -sy, sp * sy, cp, sp * cy, cp * sy, -sp, cp * cy];
}

/**
 * Stereographic projection of a unit vector onto the canvas, or null when it lies behind.
 * The point straight ahead lands in the centre; scale = diagonal / field of view.
 */
export function project(m: number[], x: number, y: number, z: number, width: number, height: number, scale: number): [number, number] | null {
  const vz = m[6] * x + m[7] * y + m[8] * z;
  if (vz < -0.1) return null;
  const vx = m[0] * x + m[1] * y + m[2] * z;
  const vy = m[3] * x + m[4] * y + m[5] * z;
  const k = (2 * scale) / (1 + vz);
  return [width / 2 + vx * k, height / 2 - vy * k];
}

declare global {
  interface Window {
    /** Set by the render benchmark to collect frame costs in milliseconds. */
    __qeltFrameTimes?: number[];
  }
}

export function recordFrameTime(ms: number): void {
  if (typeof window !== 'undefined') window.__qeltFrameTimes?.push(ms);
}

/**
 * When the background draws. The app's views never composite, so every frame drawn repaints the whole
 * window in software, which costs the web process and the host several milliseconds each and holds
 * the page's main thread meanwhile: so the background runs at up to 30 frames a second only while
 * something moves because of the user (the pointer, the view turning to a new page) and a little
 * after, and otherwise steps its slow drift and twinkle a few times a second.
 */
export const FRAME_PACING = {
  /** How long after the last pointer move or turn the background stays at its lively rate. */
  livelyMs: 1500,
  /** Display frames closer than this to the last drawn one are skipped: about 30 a second. */
  minFrameMs: 1000 / 30 - 4,
  /** Time between drawn frames while nothing is moving because of the user. */
  restingIntervalMs: 150,
  /** Frames are stepped at this rate whatever the drawing rate, so motion keeps its speed. */
  stepMs: 1000 / 60,
  /** At most this many steps per drawn frame: after a long pause the motion resumes, it does not jump. */
  maxSteps: 12,
} as const;

/** Milliseconds from `now` until the next frame should be asked for (0: at the next display frame). */
export function frameDelay(now: number, lastDrawn: number, lastLively: number, pacing = FRAME_PACING): number {
  if (now - lastLively < pacing.livelyMs) return 0;
  return Math.max(0, lastDrawn + pacing.restingIntervalMs - now);
}

/** Whether a display frame at `time` comes too soon after the last drawn one to be drawn. */
export function tooSoon(time: number, lastDrawn: number, pacing = FRAME_PACING): boolean {
  return time - lastDrawn < pacing.minFrameMs;
}

/** Whole motion steps owed for the time since the last step (at least one, at most `maxSteps`). */
export function stepsFor(elapsed: number, pacing = FRAME_PACING): number {
  return Math.max(1, Math.min(pacing.maxSteps, Math.round(elapsed / pacing.stepMs)));
}

import { describe, expect, it } from 'vitest';
import { approachAngle, backgroundStars, FIELD_OF_VIEW, FRAME_PACING, frameDelay, lcg, pitchTarget, project, skyVector, starLook, stepsFor, tooSoon, viewMatrix, yawTarget } from './sky.ts';
import { CONSTELLATION_LINES, DEEP_SKY, STARS } from './sky-catalogue.ts';
import { speedValue, spawn, stepParticle, DEFAULT_PARTICLES } from './particles.ts';

it('draws the faint stars from the seeded generator', () => {
  const next = lcg(42);
  const first = (42 * 1103515245 + 12345) % 2147483648;
  expect(next()).toBeCloseTo(first / 2147483647, 12);
  const stars = backgroundStars();
  expect(stars).toHaveLength(5000);
  expect(backgroundStars()[4999]).toEqual(stars[4999]);
  for (const s of stars) {
    expect(s.size).toBeGreaterThanOrEqual(0.1);
    expect(s.size).toBeLessThanOrEqual(0.6);
    expect(s.brightness).toBeGreaterThanOrEqual(0.2);
    expect(s.brightness).toBeLessThanOrEqual(0.6);
  }
});

it.each([
  ['/settings', null, 0], ['/hot', null, 0.8], ['/play', null, 1], ['/messages/4', null, 1.2], ['/g/cats', null, 1.4], ['/groups', null, 1.4],
  ['/notifications', null, 1.5], ['/profile', null, 1.6], ['/login', null, 1.7], ['/shop', null, 1.8], ['/t/abc', null, 1], ['/hot', 0, 0.5], ['/hot', 1, 2],
])('looks towards %s (sidebar %s) at %s π', (path, fraction, turns) => expect(yawTarget(path, fraction)).toBeCloseTo(turns * Math.PI, 12));

it('turns 8 % of the way, the short way round, and settles', () => {
  expect(approachAngle(0, 1, false)).toBeCloseTo(0.08);
  expect(approachAngle(0.1, 2 * Math.PI - 0.1, true)).toBeCloseTo(0.1 - 0.016);
  expect(approachAngle(1, 1.0005, false)).toBe(1.0005);
  expect(pitchTarget(1000)).toBeCloseTo(0.5);
});

it('projects the view centre to the canvas centre and the field edge to half the diagonal', () => {
  const m = viewMatrix(0, 0);
  const scale = Math.hypot(1280, 800) / FIELD_OF_VIEW;
  // Straight ahead is +z after the rotation; with yaw 0 and pitch 0 that is the sky's z axis.
  expect(project(m, 0, 0, 1, 1280, 800, scale)).toEqual([640, 400]);
  const half = FIELD_OF_VIEW / 2;
  const edge = project(m, Math.sin(half), 0, Math.cos(half), 1280, 800, scale)!;
  expect(edge[0] - 640).toBeCloseTo((Math.hypot(1280, 800) / 2) * (2 * Math.tan(half / 2)) / half, 6);
  expect(project(m, 0, 0, -1, 1280, 800, scale)).toBeNull();
});

it.each([[6, false, 1, 0.5], [-1.5, false, Math.sqrt(3.5), 1], [2.25, true, Math.sqrt(2.25), 0.9]])('magnitude %s (linked %s) looks size %s, brightness %s', (mag, linked, size, brightness) => {
  const look = starLook(mag, linked);
  expect(look.size).toBeCloseTo(size, 9);
  expect(look.brightness).toBeCloseTo(brightness, 9);
});

describe('catalogue', () => {
  const angle = (a: number, b: number) => {
    const u = skyVector(STARS[a].ra, STARS[a].dec);
    const v = skyVector(STARS[b].ra, STARS[b].dec);
    return (Math.acos(Math.min(1, u[0] * v[0] + u[1] * v[1] + u[2] * v[2])) * 180) / Math.PI;
  };

  it.each([
    ['named stars', STARS.length, 388],
    ['constellations', new Set(STARS.map((s) => s.constellation)).size, 47],
    ['stars listing connections', STARS.filter((s) => s.connections.length > 0).length, 98],
  ])('holds %s: %s', (_, count, expected) => expect(count).toBe(expected));

  it('holds real bright stars, each named once', () => {
    expect(new Set(STARS.map((s) => s.name)).size).toBe(STARS.length);
    // Hours, not degrees; magnitudes from Sirius down to the naked-eye limit.
    const misplaced = STARS.filter((s) => !(s.ra >= 0 && s.ra < 24 && s.dec >= -90 && s.dec <= 90 && s.mag >= -1.5 && s.mag <= 5));
    expect(misplaced).toEqual([]);
    expect(STARS.filter((s) => s.mag <= 1.5).map((s) => s.name)).toEqual(expect.arrayContaining(['Sirius', 'Canopus', 'Rigil Kentaurus', 'Arcturus', 'Vega', 'Capella', 'Rigel']));
  });

  it('joins stars only within their constellation, with short figure segments', () => {
    const byName = new Map(STARS.map((s) => [s.name, s]));
    const stray = STARS.flatMap((s) => s.connections.filter((name) => byName.get(name)?.constellation !== s.constellation).map((name) => `${s.name}–${name}`));
    expect(stray).toEqual([]);
    expect(STARS.filter((s) => s.connections.includes(s.name) || new Set(s.connections).size !== s.connections.length).map((s) => s.name)).toEqual([]);
    // A mistyped coordinate shows up as a segment spanning half the sky.
    const long = CONSTELLATION_LINES.filter(([a, b]) => angle(a, b) > 25).map(([a, b]) => `${STARS[a].name}–${STARS[b].name}`);
    expect(long).toEqual([]);
  });

  it('has nebulae and both kinds of galaxies', () => {
    expect(DEEP_SKY.filter((o) => o.kind === 'nebula')).toHaveLength(10);
    expect(DEEP_SKY.filter((o) => o.kind === 'spiral')).toHaveLength(9);
    expect(DEEP_SKY.filter((o) => o.kind === 'elliptical')).toHaveLength(3);
  });
});

it('reads long speeds as durations and moves particles up, away from the pointer, then restarts them', () => {
  expect(speedValue(0.5)).toBe(0.5);
  expect(speedValue(50)).toBe(0.5);
  const random = lcg(1);
  const p = spawn(DEFAULT_PARTICLES, 800, 600, random, false);
  const y = p.y;
  expect(stepParticle(p, DEFAULT_PARTICLES, 600, null, 0)).toBeGreaterThanOrEqual(0);
  expect(p.y).toBeLessThan(y);
  const q = { ...p, x: 100, y: 300, vx: 0, vy: 0 };
  stepParticle(q, DEFAULT_PARTICLES, 600, { x: 90, y: 300 }, 0);
  expect(q.vx).toBeGreaterThan(0);
  const gone = { ...p, y: -130 };
  expect(stepParticle(gone, DEFAULT_PARTICLES, 600, null, 0)).toBe(-1);
});

describe('frame pacing', () => {
  const { livelyMs, restingIntervalMs, stepMs, maxSteps } = FRAME_PACING;

  it.each([
    ['just after the pointer moved', 10_000, 9_990, 9_000, 0],
    ['as the lively time runs out', 10_000, 9_990, 10_000 - livelyMs + 1, 0],
    ['at rest, a frame ago', 10_000, 9_990, 0, restingIntervalMs - 10],
    ['at rest, long after the last frame', 10_000, 1_000, 0, 0],
    ['never drawn and never touched', 10_000, -Infinity, -Infinity, 0],
  ])('waits for the next frame %s', (_, now, lastDrawn, lastLively, want) => {
    expect(frameDelay(now, lastDrawn, lastLively)).toBe(want);
  });

  it.each([
    ['the next 60 Hz frame', 1000 / 60, true], ['the one after', 2000 / 60, false], ['the next 144 Hz frames', 4000 / 144, true],
    ['the fifth 144 Hz frame', 5000 / 144, false], ['the first frame ever', Infinity, false],
  ])('skips %s after a drawn one: %s', (_, since, skip) => expect(tooSoon(10_000, 10_000 - since)).toBe(skip));

  it.each([
    [stepMs, 1], [0, 1], [restingIntervalMs, Math.round(restingIntervalMs / stepMs)], [60_000, maxSteps],
  ])('owes %s ms of motion as %s steps', (elapsed, steps) => expect(stepsFor(elapsed)).toBe(steps));
});

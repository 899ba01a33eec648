import { describe, expect, it } from 'vitest';
import { avatarFromMetadata, bounceOffset, lookOf, pictureFor, type AvatarRecord, type MouthState } from './avatar-logic.ts';
import { levelOf, mouthStateFor, smooth } from './mouth-analyser.ts';

const full: AvatarRecord = { id: 1n, name: 'Ann', mouthClosed: 'c', mouthSlight: 's', mouthOpen: 'o', mouthWide: 'w' };

describe('pictureFor', () => {
  it.each<[Partial<AvatarRecord>, MouthState, string]>([
    [{}, 'wide', 'w'],
    [{ mouthWide: undefined }, 'wide', 'o'],
    [{ mouthWide: undefined, mouthOpen: undefined }, 'wide', 'c'],
    [{ mouthOpen: undefined }, 'open', 'c'],
    [{ mouthSlight: undefined }, 'slight', 'c'],
    [{}, 'closed', 'c'],
  ])('with %j shows for %s the picture %s', (change, state, want) => {
    expect(pictureFor({ ...full, ...change }, state)).toBe(want);
  });

  it('shows the closed mouth in every state when it is the only picture', () => {
    const only = { id: 1n, name: 'A', mouthClosed: 'c' };
    expect((['closed', 'slight', 'open', 'wide'] as const).map((s) => pictureFor(only, s))).toEqual(['c', 'c', 'c', 'c']);
  });
});

describe('lookOf', () => {
  it.each<[AvatarRecord['settings'], Partial<ReturnType<typeof lookOf>>]>([
    [undefined, { bounce: { amplitude: 3, speed: 0.8 }, scale: 1, sensitivity: 1 }],
    [{}, { bounce: undefined, scale: 1, sensitivity: 1 }],
    [{ bounce: { enabled: true, amplitude: 5 } }, { bounce: { amplitude: 5, speed: 0.8 } }],
    [{ bounce: { enabled: false } }, { bounce: undefined }],
    [{ scale: 0 } as AvatarRecord['settings'], { scale: 1 }],
    [{ sensitivity: 2, thresholds: { open: 0.5 } }, { sensitivity: 2, thresholds: { slight: 0.15, open: 0.5, wide: 0.6 } }],
  ])('reads settings %j', (settings, want) => {
    expect(lookOf({ ...full, settings })).toMatchObject(want);
  });
});

it('bobs by sin(t × speed × 2π) × amplitude', () => {
  expect(bounceOffset(0, { amplitude: 3, speed: 0.8 })).toBe(0);
  expect(bounceOffset(1 / 3.2, { amplitude: 3, speed: 0.8 })).toBeCloseTo(3, 9);
});

describe('mouth-state analyser rules', () => {
  it('reads sensitivity 2 at a smoothed 0.2 as open (0.4 ≥ 0.35)', () => {
    expect(mouthStateFor(0.2, { sensitivity: 2, thresholds: { slight: 0.15, open: 0.35, wide: 0.6 } })).toBe('open');
  });

  it('smooths a constant 0.5 from silence to 0.35, then 0.455', () => {
    const first = smooth(0, 0.5, 0.3);
    expect(first).toBeCloseTo(0.35, 9);
    expect(smooth(first, 0.5, 0.3)).toBeCloseTo(0.455, 9);
  });

  it('measures the level as the RMS of the bins over 255', () => {
    expect(levelOf(new Uint8Array(128).fill(255))).toBe(1);
    expect(levelOf(new Uint8Array(128))).toBe(0);
    expect(levelOf(new Uint8Array(128).fill(51))).toBeCloseTo(0.2, 9);
  });
});

it.each([
  ['{"pngtuber":{"id":"5","name":"Ann","mouthClosed":"c"}}', 'Ann'],
  ['{"pngtuber":null}', undefined],
  ['not json', undefined],
  ['{"pngtuber":{"name":"No picture"}}', undefined],
  [undefined, undefined],
])('takes from metadata %s the avatar %s', (metadata, name) => {
  expect(avatarFromMetadata(metadata)?.name).toBe(name);
});

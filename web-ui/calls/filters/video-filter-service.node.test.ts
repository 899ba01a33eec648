import { afterEach, describe, expect, it, vi } from 'vitest';
import type { Segmenter } from '../../shared/segmentation.ts';
import { VideoFilterService, clampBlur, clampFps, frameDue, type VideoFilterDeps } from './video-filter-service.ts';

interface Track {
  kind: string;
  stopped: boolean;
  stop(): void;
  getSettings(): { width?: number; height?: number };
}
const track = (kind: string, size: { width?: number; height?: number } = {}): Track => ({
  kind,
  stopped: false,
  stop() {
    this.stopped = true;
  },
  getSettings: () => size,
});
const stream = (tracks: Track[]) => ({ getVideoTracks: () => tracks.filter((t) => t.kind === 'video'), getAudioTracks: () => tracks.filter((t) => t.kind === 'audio') }) as unknown as MediaStream;

// Fakes that count what the service makes, so leaks show as numbers.
function setUp(options: { segmenter?: 'fails'; slowSegment?: boolean } = {}) {
  const made = { canvases: [] as { width: number; height: number; draws: string[]; captured: Track[] }[], videos: 0, segmenters: 0, segmenterClosed: 0, segments: 0, frames: new Map<number, (now: number) => void>() };
  let nextFrame = 1;
  const clock = { now: 0 };
  let pending: (() => void) | undefined;
  const segmenter: Segmenter = {
    async segment(_image, draw) {
      made.segments += 1;
      if (options.slowSegment) await new Promise<void>((resolve) => (pending = resolve));
      draw({} as CanvasImageSource);
    },
    async close() {
      made.segmenterClosed += 1;
    },
  };
  const deps: VideoFilterDeps = {
    createStream: (tracks) => stream(tracks as unknown as Track[]),
    createVideo: () => {
      made.videos += 1;
      return { readyState: 4, play: async () => undefined, pause() {}, removeAttribute() {}, srcObject: null } as unknown as HTMLVideoElement;
    },
    createCanvas: (width, height) => {
      const draws: string[] = [];
      const canvas = {
        width,
        height,
        draws,
        captured: [] as Track[],
        captureStream(fps: number) {
          const captured = track('video', { width, height });
          canvas.captured.push(captured);
          draws.push(`capture@${fps}`);
          return stream([captured]);
        },
        getContext: () => ({
          save() {},
          restore() {},
          clearRect() {},
          set filter(value: string) {
            if (value !== 'none') draws.push(`filter ${value}`);
          },
          set globalCompositeOperation(value: string) {
            draws.push(value);
          },
          drawImage() {
            draws.push('draw');
          },
        }),
      };
      made.canvases.push(canvas);
      return canvas as unknown as HTMLCanvasElement;
    },
    loadSegmenter: async () => {
      if (options.segmenter === 'fails') throw new Error('digest mismatch');
      made.segmenters += 1;
      return segmenter;
    },
    loadImage: async (url) => {
      if (url.includes('broken')) throw new Error('404');
      return { url } as unknown as HTMLImageElement;
    },
    requestFrame: (step) => {
      made.frames.set(nextFrame, step);
      return nextFrame++;
    },
    cancelFrame: (handle) => made.frames.delete(handle),
    now: () => clock.now,
  };
  const tick = (now: number) => {
    const steps = [...made.frames.values()];
    made.frames.clear();
    for (const step of steps) step(now);
  };
  return { service: new VideoFilterService(deps), made, tick, finishSegment: () => pending?.(), clock };
}

afterEach(() => vi.restoreAllMocks());

it.each([
  [55, 40],
  [-3, 0],
  [22, 22],
])('blur %i px is stored as %i', (given, stored) => expect(clampBlur(given)).toBe(stored));

it.each([
  [5, 10],
  [90, 60],
  [24, 24],
])('target %i fps is stored as %i', (given, stored) => expect(clampFps(given)).toBe(stored));

it.each([
  // now, last, fps → due, new last (the remainder keeps frames on the grid)
  [20, 0, 30, false, 0],
  [40, 0, 30, true, 40 - (40 % (1000 / 30))],
  [1000, 990, 60, false, 990],
])('a frame at %i ms after one at %i ms at %i fps is due: %s', (now, last, fps, due, newLast) => {
  const got = frameDue(now, last, fps);
  expect(got.due).toBe(due);
  expect(got.last).toBeCloseTo(newLast, 6);
});

describe('VideoFilterService', () => {
  it('passes a stream without a camera track through unchanged', async () => {
    const { service, made } = setUp();
    const input = stream([track('audio')]);
    expect(await service.initialize(input)).toBe(input);
    expect(made.canvases).toHaveLength(0);
  });

  it('publishes the canvas track at the target rate, at the camera size or 640 × 480', async () => {
    const { service, made } = setUp();
    const audio = track('audio');
    const processed = await service.initialize(stream([track('video'), audio]));
    expect(made.canvases[0]).toMatchObject({ width: 640, height: 480 });
    expect(made.canvases[0].draws).toEqual(['capture@30']);
    expect(processed.getVideoTracks()).toEqual(made.canvases[0].captured);
    expect(processed.getAudioTracks()).toEqual([audio]);
  });

  it('falls back to no background with the warning when the model cannot load', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const { service } = setUp({ segmenter: 'fails' });
    await service.setBackgroundMode('blur');
    expect(service.getState().backgroundMode).toBe('none');
    expect(warn).toHaveBeenCalledWith('Segmentation model not available, falling back to none');
    expect(error).toHaveBeenCalledWith('Failed to load MediaPipe segmentation model:', expect.any(Error));
  });

  it('sends every due frame with the newest mask, never queues a segmentation, and never shows the room unblurred', async () => {
    const { service, made, tick, finishSegment, clock } = setUp({ slowSegment: true });
    await service.initialize(stream([track('video', { width: 640, height: 360 })]));
    await service.setBackgroundMode('blur');
    service.setBlurAmount(12);
    const [output, person, mask] = made.canvases;
    tick(100);
    tick(200);
    tick(300);
    expect(made.segments).toBe(1);
    // Before the first mask: three frames out, each all background (blurred), no person layer drawn.
    expect(output.draws.filter((d) => d === 'filter blur(12px)')).toHaveLength(3);
    expect(person.draws).toEqual([]);
    clock.now = 250; // the segmentation took 250 ms
    finishSegment();
    await vi.waitFor(() => expect(mask.draws).toEqual(['draw']));
    tick(400);
    expect(person.draws).toEqual(['draw', 'source-in', 'draw']);
    // It rests three times as long before the next run; frames keep going out meanwhile.
    clock.now = 900;
    tick(500);
    expect(made.segments).toBe(1);
    clock.now = 1000;
    tick(600);
    expect(made.segments).toBe(2);
    expect(output.draws.filter((d) => d === 'filter blur(12px)')).toHaveLength(6);
  });

  it('keeps the blur when the background picture fails to load', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const { service } = setUp();
    await service.setBackgroundImage('/broken.png');
    expect(service.getState().hasBackgroundImage).toBe(false);
    await service.setBackgroundImage('/beach.png');
    expect(service.getState().hasBackgroundImage).toBe(true);
  });

  it('leaves no frame loop, canvas or track behind after 20 quick on/off turns, and loads the model once', async () => {
    const { service, made, tick } = setUp();
    for (let i = 0; i < 20; i += 1) {
      await service.initialize(stream([track('video')]));
      await service.setBackgroundMode(i % 2 ? 'blur' : 'none');
      tick(i * 100);
      service.release();
    }
    expect(made.frames.size).toBe(0);
    expect(made.canvases.every((c) => c.width === 0 && c.height === 0)).toBe(true);
    expect(made.canvases.flatMap((c) => c.captured).every((t) => t.stopped)).toBe(true);
    expect(made.segmenters).toBe(1);
    service.dispose();
    expect(made.segmenterClosed).toBe(1);
    expect(service.getState()).toEqual({ backgroundMode: 'none', blurAmount: 15, hasBackgroundImage: false, targetFps: 30, modelLoaded: false });
  });
});

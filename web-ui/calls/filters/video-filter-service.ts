// Background blur and replacement on the camera: frames go through person segmentation and are
// drawn on a canvas whose captured track is the one published.
import type { BackgroundMode } from '../call-types.ts';
import type { SegmentableImage, Segmenter } from '../../shared/segmentation.ts';

export interface VideoFilterState {
  backgroundMode: BackgroundMode;
  blurAmount: number;
  hasBackgroundImage: boolean;
  targetFps: number;
  modelLoaded: boolean;
}

/** What the service needs from the page; tests hand in fakes and count what they made. */
export interface VideoFilterDeps {
  createStream(tracks: MediaStreamTrack[]): MediaStream;
  createVideo(): HTMLVideoElement;
  createCanvas(width: number, height: number): HTMLCanvasElement;
  loadSegmenter(): Promise<Segmenter>;
  loadImage(url: string): Promise<HTMLImageElement>;
  requestFrame(step: (now: number) => void): number;
  cancelFrame(handle: number): void;
  /** Milliseconds on a monotonic clock. */
  now(): number;
}

const START = { backgroundMode: 'none' as BackgroundMode, blurAmount: 15, targetFps: 30 };

// The landscape model reads 256 × 144.
const SEGMENT_WIDTH = 256;

export const clampBlur = (pixels: number) => Math.min(40, Math.max(0, Number.isFinite(pixels) ? pixels : START.blurAmount));
export const clampFps = (fps: number) => Math.min(60, Math.max(10, Number.isFinite(fps) ? fps : START.targetFps));

/**
 * Whether a frame is due at `now`, and the new last-frame time: it keeps the remainder of the
 * elapsed time, so frames stay on the target rate's grid instead of drifting later.
 */
export function frameDue(now: number, last: number, fps: number): { due: boolean; last: number } {
  const interval = 1000 / fps;
  const elapsed = now - last;
  if (elapsed < interval) return { due: false, last };
  return { due: true, last: now - (elapsed % interval) };
}

export class VideoFilterService {
  #deps: VideoFilterDeps;
  #mode: BackgroundMode = START.backgroundMode;
  #blur = START.blurAmount;
  #fps = START.targetFps;
  #image: HTMLImageElement | undefined;
  #segmenter: Segmenter | undefined;
  #segmenterLoading: Promise<Segmenter> | undefined;
  #video: HTMLVideoElement | undefined;
  #canvas: HTMLCanvasElement | undefined;
  #scratch: HTMLCanvasElement | undefined;
  // The newest person mask, copied out of the segmenter (its own buffer lives only during the callback).
  #mask: HTMLCanvasElement | undefined;
  // The frame at the model's own input size: the segmenter gets a few kilobytes, not a camera frame.
  #small: HTMLCanvasElement | undefined;
  #hasMask = false;
  #processed: MediaStream | undefined;
  #frame: number | undefined;
  #last = 0;
  #busy = false;
  #nextSegment = 0;

  constructor(deps: VideoFilterDeps) {
    this.#deps = deps;
  }

  async initialize(input: MediaStream): Promise<MediaStream> {
    const track = input.getVideoTracks()[0];
    if (!track) return input;
    this.release();
    const settings = track.getSettings();
    const width = settings.width || 640;
    const height = settings.height || 480;
    const video = this.#deps.createVideo();
    video.muted = true;
    video.playsInline = true;
    video.width = width;
    video.height = height;
    video.srcObject = this.#deps.createStream([track]);
    this.#video = video;
    this.#canvas = this.#deps.createCanvas(width, height);
    this.#scratch = this.#deps.createCanvas(width, height);
    this.#mask = this.#deps.createCanvas(width, height);
    this.#small = this.#deps.createCanvas(SEGMENT_WIDTH, Math.max(1, Math.round((SEGMENT_WIDTH * height) / width)));
    this.#hasMask = false;
    const audio = input.getAudioTracks()[0];
    const captured = this.#canvas.captureStream(this.#fps).getVideoTracks();
    this.#processed = this.#deps.createStream([...captured, ...(audio ? [audio] : [])]);
    await video.play().catch(() => undefined);
    this.#last = 0;
    this.#frame = this.#deps.requestFrame((now) => this.#step(now));
    return this.#processed;
  }

  #step(now: number): void {
    this.#frame = this.#deps.requestFrame((next) => this.#step(next));
    const due = frameDue(now, this.#last, this.#fps);
    if (!due.due) return;
    this.#last = due.last;
    const video = this.#video;
    const canvas = this.#canvas;
    if (!video || !canvas || video.readyState < 2) return;
    if (this.#mode === 'none' || !this.#segmenter) {
      canvas.getContext('2d')?.drawImage(video, 0, 0, canvas.width, canvas.height);
      return;
    }
    // Every due frame goes out with the newest mask, so a segmenter slower than the target rate (no
    // GPU) lowers how often the mask follows, not the frame rate the others see. Until the first mask
    // the frame goes out as background only: the room behind must never show unfiltered.
    this.#compose(video, this.#hasMask ? this.#mask : undefined);
    // A frame that arrives while the last one is still being segmented is not segmented, never queued.
    // The segmenter runs on this thread (on a machine without a GPU it takes hundreds of
    // milliseconds): after each run it rests three times as long, so frames keep going out.
    if (this.#busy || this.#deps.now() < this.#nextSegment) return;
    this.#busy = true;
    const started = this.#deps.now();
    const segmenter = this.#segmenter;
    const small = this.#small;
    small?.getContext('2d')?.drawImage(video, 0, 0, small.width, small.height);
    void segmenter
      .segment(small ?? video, (mask) => this.#keepMask(mask))
      .catch((error: unknown) => console.error('Segmentation failed:', error))
      .finally(() => {
        const end = this.#deps.now();
        this.#nextSegment = end + 3 * (end - started);
        this.#busy = false;
      });
  }

  #keepMask(mask: CanvasImageSource): void {
    const copy = this.#mask;
    const g = copy?.getContext('2d');
    if (!copy || !g) return;
    g.clearRect(0, 0, copy.width, copy.height);
    g.drawImage(mask, 0, 0, copy.width, copy.height);
    this.#hasMask = true;
  }

  // The person, cut out by the mask, over the blurred frame or the background picture.
  #compose(frame: SegmentableImage, mask: CanvasImageSource | undefined): void {
    const canvas = this.#canvas;
    const scratch = this.#scratch;
    const out = canvas?.getContext('2d');
    const person = scratch?.getContext('2d');
    if (!canvas || !scratch || !out || !person) return;
    const { width, height } = canvas;
    person.save();
    person.clearRect(0, 0, width, height);
    if (mask) {
      person.drawImage(mask, 0, 0, width, height);
      person.globalCompositeOperation = 'source-in';
      person.drawImage(frame, 0, 0, width, height);
    }
    person.restore();
    out.save();
    out.clearRect(0, 0, width, height);
    if (this.#mode === 'image' && this.#image) {
      out.drawImage(this.#image, 0, 0, width, height);
    } else {
      out.filter = `blur(${this.#blur}px)`;
      out.drawImage(frame, 0, 0, width, height);
      out.filter = 'none';
    }
    out.drawImage(scratch, 0, 0);
    out.restore();
  }

  async loadSegmentationModel(): Promise<boolean> {
    if (this.#segmenter) return true;
    try {
      this.#segmenterLoading ??= this.#deps.loadSegmenter();
      this.#segmenter = await this.#segmenterLoading;
      return true;
    } catch (error) {
      console.error('Failed to load MediaPipe segmentation model:', error);
      return false;
    } finally {
      this.#segmenterLoading = undefined;
    }
  }

  async setBackgroundMode(mode: BackgroundMode): Promise<void> {
    if (mode !== 'none' && !(await this.loadSegmentationModel())) {
      console.warn('Segmentation model not available, falling back to none');
      this.#mode = 'none';
      return;
    }
    this.#mode = mode;
  }

  setBlurAmount(pixels: number): void {
    this.#blur = clampBlur(pixels);
  }

  setTargetFps(fps: number): void {
    this.#fps = clampFps(fps);
  }

  async setBackgroundImage(url: string | null): Promise<void> {
    if (!url) {
      this.#image = undefined;
      return;
    }
    try {
      this.#image = await this.#deps.loadImage(url);
    } catch (error) {
      console.error('Failed to load background image:', error);
      this.#image = undefined;
    }
  }

  getState(): VideoFilterState {
    return { backgroundMode: this.#mode, blurAmount: this.#blur, hasBackgroundImage: this.#image !== undefined, targetFps: this.#fps, modelLoaded: this.#segmenter !== undefined };
  }

  isActive(): boolean {
    return this.#mode !== 'none';
  }

  getProcessedStream(): MediaStream | undefined {
    return this.#processed;
  }

  /** Stops the frame loop and lets go of the camera track's copy and the canvas; settings and the model stay. */
  release(): void {
    if (this.#frame !== undefined) this.#deps.cancelFrame(this.#frame);
    this.#frame = undefined;
    if (this.#video) {
      this.#video.pause();
      this.#video.srcObject = null;
      this.#video.removeAttribute('src');
    }
    this.#video = undefined;
    for (const track of this.#processed?.getVideoTracks() ?? []) track.stop();
    this.#processed = undefined;
    // A canvas holds its backing store until it is shrunk or collected.
    for (const canvas of [this.#canvas, this.#scratch, this.#mask, this.#small]) {
      if (!canvas) continue;
      canvas.width = 0;
      canvas.height = 0;
    }
    this.#canvas = undefined;
    this.#scratch = undefined;
    this.#mask = undefined;
    this.#small = undefined;
    this.#hasMask = false;
    this.#busy = false;
    this.#nextSegment = 0;
  }

  dispose(): void {
    this.release();
    void this.#segmenter?.close().catch(() => undefined);
    this.#segmenter = undefined;
    this.#image = undefined;
    this.#mode = START.backgroundMode;
    this.#blur = START.blurAmount;
    this.#fps = START.targetFps;
  }
}

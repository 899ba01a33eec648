// The document's two filter services over the real page: loaded on demand (the first time a filter
// is turned on), so a call without filters never loads this code, the denoiser or the segmenter.
import { RnnoiseWorkletNode } from '@sapphi-red/web-noise-suppressor';
import { loadSegmenter } from '../../shared/segmentation.ts';
import { fetchVerified } from '../../shared/shipped-media.ts';
import { AudioFilterService } from './audio-filter-service.ts';
import { VideoFilterService } from './video-filter-service.ts';

const WORKLET = '/audio-worklets/rnnoise-processor.js';
// The smallest module using a SIMD instruction: it validates only where wasm SIMD is there.
const SIMD_PROBE = new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0, 1, 5, 1, 96, 0, 1, 123, 3, 2, 1, 0, 10, 10, 1, 8, 0, 65, 0, 253, 15, 253, 98, 11]);

let denoiserWasm: Promise<ArrayBuffer> | undefined;

async function loadDenoiser(context: AudioContext): Promise<(context: AudioContext) => AudioNode> {
  denoiserWasm ??= fetchVerified(WebAssembly.validate(SIMD_PROBE) ? '/audio-worklets/rnnoise_simd.wasm' : '/audio-worklets/rnnoise.wasm').catch((error: unknown) => {
    denoiserWasm = undefined;
    throw error;
  });
  const [wasmBinary] = await Promise.all([denoiserWasm, fetchVerified(WORKLET)]);
  await context.audioWorklet.addModule(WORKLET);
  return (ctx) => new RnnoiseWorkletNode(ctx, { maxChannels: 1, wasmBinary });
}

function loadImage(url: string): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const image = new Image();
    image.crossOrigin = 'anonymous';
    image.onload = () => resolve(image);
    image.onerror = () => reject(new Error(`Could not load ${url}`));
    image.src = url;
  });
}

let audio: AudioFilterService | undefined;
let video: VideoFilterService | undefined;

export function getAudioFilterService(): AudioFilterService {
  audio ??= new AudioFilterService({
    createContext: () => new AudioContext({ sampleRate: 48000 }),
    createStream: (tracks) => new MediaStream(tracks),
    loadDenoiser,
  });
  return audio;
}

export function getVideoFilterService(): VideoFilterService {
  video ??= new VideoFilterService({
    createStream: (tracks) => new MediaStream(tracks),
    createVideo: () => document.createElement('video'),
    createCanvas: (width, height) => Object.assign(document.createElement('canvas'), { width, height }),
    loadSegmenter,
    loadImage,
    // Animation frames stop while the window is hidden (in the tray, minimised): the others would
    // see a frozen picture, so a hidden page steps on a timer instead (negative handles).
    requestFrame: (step) => (document.hidden ? -window.setTimeout(() => step(performance.now()), 1000 / 60) : requestAnimationFrame(step)),
    cancelFrame: (handle) => (handle < 0 ? window.clearTimeout(-handle) : cancelAnimationFrame(handle)),
    now: () => performance.now(),
  });
  return video;
}

/** The shape of the media library's track processors: it publishes `processedTrack` in place of the capture. */
export interface TrackProcessorLike {
  name: string;
  processedTrack?: MediaStreamTrack;
  init(options: { track: MediaStreamTrack }): Promise<void>;
  restart(options: { track: MediaStreamTrack }): Promise<void>;
  destroy(): Promise<void>;
}

export const AUDIO_PROCESSOR = 'qelt-audio-filters';
export const VIDEO_PROCESSOR = 'qelt-video-filters';

function processor(name: string, kind: 'audio' | 'video', service: AudioFilterService | VideoFilterService): TrackProcessorLike {
  const self: TrackProcessorLike = {
    name,
    async init({ track }) {
      // A new capture track (a device switch, a new call) gets a new graph; `initialize` drops the old one.
      const out = await service.initialize(new MediaStream([track]));
      self.processedTrack = kind === 'audio' ? out.getAudioTracks()[0] : out.getVideoTracks()[0];
    },
    restart: (options) => self.init(options),
    destroy() {
      service.release();
      self.processedTrack = undefined;
      return Promise.resolve();
    },
  };
  return self;
}

export const audioProcessor = () => processor(AUDIO_PROCESSOR, 'audio', getAudioFilterService());
export const videoProcessor = () => processor(VIDEO_PROCESSOR, 'video', getVideoFilterService());

let libraryContext: AudioContext | undefined;

/**
 * The media library takes audio processors only on a track that has an audio context; ours builds
 * its own graph, so the track gets one idle, suspended context for the whole document.
 */
export function processorGateContext(): AudioContext {
  libraryContext ??= new AudioContext();
  void libraryContext.suspend().catch(() => undefined);
  return libraryContext;
}

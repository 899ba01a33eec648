// Turns a microphone track into mouth states: the loudness of 128 frequency bins, smoothed from
// frame to frame, against the avatar's thresholds.
import { DEFAULT_THRESHOLDS, type MouthState, type Thresholds } from './avatar-logic.ts';

export interface AnalyserConfig {
  sensitivity: number;
  thresholds: Thresholds;
  smoothingFactor: number;
}

/** Loudness of one frame of byte magnitudes: their root mean square over 255. */
export function levelOf(bins: Uint8Array): number {
  let sum = 0;
  for (let i = 0; i < bins.length; i += 1) sum += bins[i] * bins[i];
  return Math.sqrt(sum / bins.length) / 255;
}

export const smooth = (previous: number, level: number, factor: number) => previous * factor + level * (1 - factor);

export function mouthStateFor(volume: number, config: Pick<AnalyserConfig, 'sensitivity' | 'thresholds'>): MouthState {
  const loudness = volume * config.sensitivity;
  if (loudness >= config.thresholds.wide) return 'wide';
  if (loudness >= config.thresholds.open) return 'open';
  if (loudness >= config.thresholds.slight) return 'slight';
  return 'closed';
}

export interface AnalyserDeps {
  createContext(): AudioContext;
  createStream(tracks: MediaStreamTrack[]): MediaStream;
  requestFrame(step: () => void): number;
  cancelFrame(handle: number): void;
}

const pageDeps: AnalyserDeps = {
  createContext: () => new AudioContext(),
  createStream: (tracks) => new MediaStream(tracks),
  requestFrame: (step) => requestAnimationFrame(step),
  cancelFrame: (handle) => cancelAnimationFrame(handle),
};

export class MouthStateAnalyser {
  #config: AnalyserConfig = { sensitivity: 1, thresholds: { ...DEFAULT_THRESHOLDS }, smoothingFactor: 0.3 };
  #deps: AnalyserDeps;
  #context: AudioContext | undefined;
  #source: MediaStreamAudioSourceNode | undefined;
  #analyser: AnalyserNode | undefined;
  #bins = new Uint8Array(128);
  #frame: number | undefined;
  #state: MouthState = 'closed';
  #volume = 0;
  #onState: ((state: MouthState) => void) | undefined;
  #onVolume: ((volume: number) => void) | undefined;

  constructor(config: Partial<AnalyserConfig> = {}, deps: AnalyserDeps = pageDeps) {
    this.#deps = deps;
    this.updateConfig(config);
  }

  initialize(track: MediaStreamTrack): void {
    this.dispose();
    const context = this.#deps.createContext();
    const analyser = context.createAnalyser();
    analyser.fftSize = 256;
    analyser.smoothingTimeConstant = 0.8;
    const source = context.createMediaStreamSource(this.#deps.createStream([track]));
    source.connect(analyser);
    this.#context = context;
    this.#source = source;
    this.#analyser = analyser;
  }

  start(): void {
    if (!this.#analyser || this.#frame !== undefined) return;
    const step = () => {
      this.#frame = this.#deps.requestFrame(step);
      this.#tick();
    };
    this.#frame = this.#deps.requestFrame(step);
  }

  stop(): void {
    if (this.#frame !== undefined) this.#deps.cancelFrame(this.#frame);
    this.#frame = undefined;
  }

  // One frame: read, smooth, classify; no allocation.
  #tick(): void {
    if (!this.#analyser) return;
    this.#analyser.getByteFrequencyData(this.#bins);
    this.#volume = smooth(this.#volume, levelOf(this.#bins), this.#config.smoothingFactor);
    this.#onVolume?.(this.#volume);
    const state = mouthStateFor(this.#volume, this.#config);
    if (state !== this.#state) {
      this.#state = state;
      this.#onState?.(state);
    }
  }

  getMouthState(): MouthState {
    return this.#state;
  }

  getVolume(): number {
    return this.#volume;
  }

  setOnStateChange(callback: (state: MouthState) => void): void {
    this.#onState = callback;
  }

  setOnVolumeChange(callback: (volume: number) => void): void {
    this.#onVolume = callback;
  }

  updateConfig(config: Partial<AnalyserConfig>): void {
    this.#config = { ...this.#config, ...config, thresholds: { ...this.#config.thresholds, ...config.thresholds } };
  }

  dispose(): void {
    this.stop();
    this.#source?.disconnect();
    this.#analyser?.disconnect();
    void this.#context?.close().catch(() => undefined);
    this.#context = undefined;
    this.#source = undefined;
    this.#analyser = undefined;
    this.#volume = 0;
    this.#state = 'closed';
  }
}

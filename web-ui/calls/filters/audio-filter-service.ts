// Noise suppression (RNNoise in an audio worklet) and voice effects on the microphone, as one audio
// graph from the input track to a media-stream destination whose track is the one published.
import type { VoiceEffect } from '../call-types.ts';

export interface AudioFilterState {
  noiseSuppression: boolean;
  voiceEffect: VoiceEffect;
  rnnoiseLoaded: boolean;
}

/** What the service needs from the page; tests hand in a fake graph. */
export interface AudioFilterDeps {
  createContext(): AudioContext;
  createStream(tracks: MediaStreamTrack[]): MediaStream;
  /** Adds the denoiser's worklet module to `context` and answers a maker of denoiser nodes. */
  loadDenoiser(context: AudioContext): Promise<(context: AudioContext) => AudioNode>;
}

/** The wave-shaper curve of the robot voice for amount `k`. */
export function distortionCurve(k: number): Float32Array<ArrayBuffer> {
  const points = 44100;
  const curve = new Float32Array(points);
  for (let i = 0; i < points; i += 1) {
    const x = (2 * i) / points - 1;
    curve[i] = ((3 + k) * x * 20 * (Math.PI / 180)) / (Math.PI + k * Math.abs(x));
  }
  return curve;
}

/** The effect's nodes in the order they are connected; the echo's feedback loop is wired here too. */
export function effectChain(context: AudioContext, effect: VoiceEffect): AudioNode[] {
  switch (effect) {
    case 'robot': {
      const gain = context.createGain();
      gain.gain.value = 1;
      const shaper = context.createWaveShaper();
      shaper.curve = distortionCurve(50);
      const highPass = context.createBiquadFilter();
      highPass.type = 'highpass';
      highPass.frequency.value = 200;
      return [gain, shaper, highPass];
    }
    case 'deep': {
      const shelf = context.createBiquadFilter();
      shelf.type = 'lowshelf';
      shelf.frequency.value = 400;
      shelf.gain.value = 12;
      const lowPass = context.createBiquadFilter();
      lowPass.type = 'lowpass';
      lowPass.frequency.value = 3000;
      return [shelf, lowPass];
    }
    case 'high': {
      const shelf = context.createBiquadFilter();
      shelf.type = 'highshelf';
      shelf.frequency.value = 2000;
      shelf.gain.value = 10;
      const highPass = context.createBiquadFilter();
      highPass.type = 'highpass';
      highPass.frequency.value = 300;
      return [shelf, highPass];
    }
    case 'echo': {
      const delay = context.createDelay(1);
      delay.delayTime.value = 0.3;
      const feedback = context.createGain();
      feedback.gain.value = 0.4;
      delay.connect(feedback);
      feedback.connect(delay);
      const out = context.createGain();
      out.gain.value = 0.5;
      // The feedback gain hangs off the delay: listed so a rebuild disconnects it too.
      return [delay, out, feedback];
    }
    default:
      return [];
  }
}

export class AudioFilterService {
  #deps: AudioFilterDeps;
  #noiseSuppression = false;
  #voiceEffect: VoiceEffect = 'none';
  #context: AudioContext | undefined;
  #source: MediaStreamAudioSourceNode | undefined;
  #destination: MediaStreamAudioDestinationNode | undefined;
  #makeDenoiser: ((context: AudioContext) => AudioNode) | undefined;
  #denoiser: AudioNode | undefined;
  #effectNodes: AudioNode[] = [];
  #processed: MediaStream | undefined;

  constructor(deps: AudioFilterDeps) {
    this.#deps = deps;
  }

  async initialize(input: MediaStream): Promise<MediaStream> {
    const track = input.getAudioTracks()[0];
    if (!track) throw new Error('No audio track in input stream');
    this.#release();
    const context = this.#deps.createContext();
    this.#context = context;
    this.#source = context.createMediaStreamSource(this.#deps.createStream([track]));
    this.#destination = context.createMediaStreamDestination();
    if (this.#noiseSuppression) await this.loadRNNoise();
    this.#rebuild();
    // A context made without a click may start suspended; the call was started by one.
    if (context.state === 'suspended') void context.resume().catch(() => undefined);
    const video = input.getVideoTracks()[0];
    this.#processed = this.#deps.createStream([...(video ? [video] : []), ...this.#destination.stream.getAudioTracks()]);
    return this.#processed;
  }

  async loadRNNoise(): Promise<boolean> {
    const context = this.#context;
    if (!context) {
      console.warn('AudioContext not initialized');
      return false;
    }
    if (this.#makeDenoiser) return true;
    try {
      const make = await this.#deps.loadDenoiser(context);
      // The graph may have been released while the module loaded.
      if (this.#context !== context) return false;
      this.#makeDenoiser = make;
      return true;
    } catch (error) {
      console.warn('RNNoise worklet not available, using fallback noise suppression:', error);
      return false;
    }
  }

  async setNoiseSuppression(enabled: boolean): Promise<void> {
    if (enabled && !this.#makeDenoiser) await this.loadRNNoise();
    this.#noiseSuppression = enabled;
    this.#rebuild();
  }

  setVoiceEffect(effect: VoiceEffect): void {
    this.#voiceEffect = effect;
    this.#rebuild();
  }

  getState(): AudioFilterState {
    return { noiseSuppression: this.#noiseSuppression, voiceEffect: this.#voiceEffect, rnnoiseLoaded: this.#makeDenoiser !== undefined };
  }

  /** Whether a filter is set that changes the sound, so the processed track is worth publishing. */
  isActive(): boolean {
    return this.#noiseSuppression || this.#voiceEffect !== 'none';
  }

  getProcessedStream(): MediaStream | undefined {
    return this.#processed;
  }

  #disconnectChain(): void {
    this.#source?.disconnect();
    for (const node of this.#effectNodes) node.disconnect();
    this.#effectNodes = [];
    if (this.#denoiser) {
      this.#denoiser.disconnect();
      // The worklet keeps its wasm memory until told to let go.
      (this.#denoiser as AudioNode & { destroy?: () => void }).destroy?.();
      this.#denoiser = undefined;
    }
  }

  #rebuild(): void {
    const context = this.#context;
    const source = this.#source;
    const destination = this.#destination;
    if (!context || !source || !destination) return;
    this.#disconnectChain();
    let last: AudioNode = source;
    if (this.#noiseSuppression && this.#makeDenoiser) {
      try {
        this.#denoiser = this.#makeDenoiser(context);
        last.connect(this.#denoiser);
        last = this.#denoiser;
      } catch (error) {
        console.error('Failed to create RNNoise worklet:', error);
      }
    }
    const chain = effectChain(context, this.#voiceEffect);
    this.#effectNodes = chain;
    // The echo's feedback gain is wired inside its chain; only the first two carry the signal on.
    const line = this.#voiceEffect === 'echo' ? chain.slice(0, 2) : chain;
    for (const node of line) {
      last.connect(node);
      last = node;
    }
    last.connect(destination);
  }

  // Drops the graph but keeps the settings: the microphone track went away or is being replaced.
  #release(): void {
    this.#disconnectChain();
    this.#destination?.disconnect();
    for (const track of this.#destination?.stream.getTracks() ?? []) track.stop();
    void this.#context?.close().catch(() => undefined);
    this.#context = undefined;
    this.#source = undefined;
    this.#destination = undefined;
    this.#makeDenoiser = undefined;
    this.#processed = undefined;
  }

  /** Ends the graph of the current track; the settings stay for the next one. */
  release(): void {
    this.#release();
  }

  dispose(): void {
    this.#release();
    this.#noiseSuppression = false;
    this.#voiceEffect = 'none';
  }
}

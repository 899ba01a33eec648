import { afterEach, describe, expect, it, vi } from 'vitest';
import type { VoiceEffect } from '../call-types.ts';
import { AudioFilterService, distortionCurve, type AudioFilterDeps } from './audio-filter-service.ts';

// A stand-in audio graph that remembers every node, its outgoing connections and its parameters.
class FakeNode {
  out = new Set<FakeNode>();
  destroyed = false;
  type = '';
  curve: Float32Array | null = null;
  gain = { value: 1 };
  frequency = { value: 350 };
  delayTime = { value: 0 };
  stream = { getAudioTracks: () => [{ kind: 'audio', id: 'processed' }], getTracks: () => [{ stop() {} }] };
  constructor(readonly kind: string, readonly maxDelay?: number) {}
  connect(node: FakeNode) {
    this.out.add(node);
    return node;
  }
  disconnect() {
    this.out.clear();
  }
  destroy() {
    this.destroyed = true;
  }
}

class FakeContext {
  nodes: FakeNode[] = [];
  state = 'running';
  closed = false;
  #make(kind: string, maxDelay?: number) {
    const node = new FakeNode(kind, maxDelay);
    this.nodes.push(node);
    return node;
  }
  createMediaStreamSource = () => this.#make('source');
  createMediaStreamDestination = () => this.#make('destination');
  createGain = () => this.#make('gain');
  createWaveShaper = () => this.#make('shaper');
  createBiquadFilter = () => this.#make('biquad');
  createDelay = (max: number) => this.#make('delay', max);
  denoiser = () => this.#make('denoiser');
  async close() {
    this.closed = true;
  }
  async resume() {}
}

function setUp(options: { denoiser?: 'fails' } = {}) {
  const contexts: FakeContext[] = [];
  const deps: AudioFilterDeps = {
    createContext: () => {
      const context = new FakeContext();
      contexts.push(context);
      return context as unknown as AudioContext;
    },
    createStream: (tracks) => ({ getAudioTracks: () => tracks.filter((t) => t.kind === 'audio'), getVideoTracks: () => tracks.filter((t) => t.kind === 'video'), getTracks: () => tracks }) as unknown as MediaStream,
    loadDenoiser: async () => {
      if (options.denoiser === 'fails') throw new Error('wasm refused');
      return (context) => (context as unknown as FakeContext).denoiser() as unknown as AudioNode;
    },
  };
  const input = deps.createStream([{ kind: 'audio' } as MediaStreamTrack, { kind: 'video' } as MediaStreamTrack]);
  return { service: new AudioFilterService(deps), contexts, input, deps };
}

function reaches(node: FakeNode, kind: string, seen: Set<FakeNode>): boolean {
  if (node.kind === kind) return true;
  seen.add(node);
  return [...node.out].some((next) => !seen.has(next) && reaches(next, kind, seen));
}

// The node kinds the signal passes from the source to the destination.
function signalPath(context: FakeContext): string[] {
  const path: string[] = [];
  const seen = new Set<FakeNode>();
  let node = context.nodes.find((n) => n.kind === 'source');
  while (node && !seen.has(node)) {
    seen.add(node);
    path.push(node.type ? `${node.kind}:${node.type}` : node.kind);
    node = [...node.out].find((next) => !seen.has(next) && reaches(next, 'destination', new Set(seen)));
  }
  return path;
}

const connected = (context: FakeContext) => context.nodes.filter((n) => n.out.size > 0).length;

afterEach(() => vi.restoreAllMocks());

describe('AudioFilterService', () => {
  it('refuses an input without a microphone track', async () => {
    const { service, deps } = setUp();
    await expect(service.initialize(deps.createStream([{ kind: 'video' } as MediaStreamTrack]))).rejects.toThrow('No audio track in input stream');
  });

  it('records noise suppression turned on before a graph exists, warns and applies nothing', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const { service, contexts } = setUp();
    await service.setNoiseSuppression(true);
    expect(warn).toHaveBeenCalledWith('AudioContext not initialized');
    expect(service.getState()).toEqual({ noiseSuppression: true, voiceEffect: 'none', rnnoiseLoaded: false });
    expect(contexts).toHaveLength(0);
  });

  it.each<[VoiceEffect, boolean, string[]]>([
    ['none', false, ['source', 'destination']],
    ['none', true, ['source', 'denoiser', 'destination']],
    ['robot', false, ['source', 'gain', 'shaper', 'biquad:highpass', 'destination']],
    ['deep', false, ['source', 'biquad:lowshelf', 'biquad:lowpass', 'destination']],
    ['high', true, ['source', 'denoiser', 'biquad:highshelf', 'biquad:highpass', 'destination']],
    ['echo', false, ['source', 'delay', 'gain', 'destination']],
  ])('effect %s with noise suppression %s runs %j', async (effect, denoise, path) => {
    const { service, contexts, input } = setUp();
    await service.initialize(input);
    await service.setNoiseSuppression(denoise);
    service.setVoiceEffect(effect);
    expect(signalPath(contexts[0])).toEqual(path);
  });

  it('keeps the camera track and carries the graph output as the processed stream', async () => {
    const { service, input } = setUp();
    const processed = await service.initialize(input);
    expect(processed.getVideoTracks()).toEqual(input.getVideoTracks());
    expect(processed.getAudioTracks()).toEqual([{ kind: 'audio', id: 'processed' }]);
  });

  it('echoes only the delayed signal: 0.3 s late at half level, fed back at 0.4', async () => {
    const { service, contexts, input } = setUp();
    await service.initialize(input);
    service.setVoiceEffect('echo');
    const [delay, feedback, out] = contexts[0].nodes.filter((n) => ['delay', 'gain'].includes(n.kind));
    expect([delay.delayTime.value, delay.maxDelay, out.gain.value, feedback.gain.value]).toEqual([0.3, 1, 0.5, 0.4]);
    expect([...delay.out]).toEqual(expect.arrayContaining([feedback, out]));
    expect([...feedback.out]).toEqual([delay]);
    expect(contexts[0].nodes.find((n) => n.kind === 'source')?.out).toEqual(new Set([delay]));
  });

  it('goes on unfiltered with the warning when the denoiser fails to load', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const { service, contexts, input } = setUp({ denoiser: 'fails' });
    const processed = await service.initialize(input);
    await service.setNoiseSuppression(true);
    expect(warn).toHaveBeenCalledWith('RNNoise worklet not available, using fallback noise suppression:', expect.any(Error));
    expect(signalPath(contexts[0])).toEqual(['source', 'destination']);
    expect(service.getState().rnnoiseLoaded).toBe(false);
    expect(processed.getAudioTracks()).toHaveLength(1);
  });

  it('leaves no node connected, worklet alive or context open after 20 quick toggles', async () => {
    const { service, contexts, input } = setUp();
    await service.initialize(input);
    for (let i = 0; i < 20; i += 1) {
      await service.setNoiseSuppression(i % 2 === 0);
      service.setVoiceEffect((['robot', 'echo', 'none', 'deep', 'high'] as const)[i % 5]);
    }
    await service.setNoiseSuppression(false);
    service.setVoiceEffect('none');
    expect(connected(contexts[0])).toBe(1); // source → destination
    expect(contexts[0].nodes.filter((n) => n.kind === 'denoiser' && !n.destroyed)).toHaveLength(0);
    // A new track (device switch, new call) gets a new graph; the old one is closed.
    for (let i = 0; i < 20; i += 1) await service.initialize(input);
    expect(contexts.filter((c) => !c.closed)).toHaveLength(1);
    service.dispose();
    expect(contexts.every((c) => c.closed)).toBe(true);
    expect(service.getState()).toEqual({ noiseSuppression: false, voiceEffect: 'none', rnnoiseLoaded: false });
  });
});

it('shapes the robot voice with the distortion curve for its amount', () => {
  const curve = distortionCurve(50);
  expect(curve).toHaveLength(44100);
  const x = (2 * 33075) / 44100 - 1; // 0.5
  expect(curve[33075]).toBeCloseTo((53 * x * 20 * (Math.PI / 180)) / (Math.PI + 50 * x), 6);
  expect(curve[22050]).toBe(0);
});

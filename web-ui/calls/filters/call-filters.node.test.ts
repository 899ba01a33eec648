import { describe, expect, it } from 'vitest';
import type { RoomLike } from '../call-types.ts';
import { CallFilters, type FilterModule } from './call-filters.ts';

// A local track of the media library, as far as processors go; it logs what happens to it.
function fakeTrack(log: string[], source: string) {
  let processor: { name: string } | undefined;
  return {
    mediaStreamTrack: {} as MediaStreamTrack,
    attachedElements: [],
    attach: (e: HTMLMediaElement) => e,
    detach: (e: HTMLMediaElement) => e,
    audioContext: undefined as AudioContext | undefined,
    getProcessor: () => processor,
    async setProcessor(p: { name: string }) {
      processor = p;
      log.push(`${source} +${p.name}`);
    },
    async stopProcessor() {
      log.push(`${source} -${processor?.name}`);
      processor = undefined;
    },
    async setAudioContext(context: AudioContext) {
      this.audioContext = context;
    },
  };
}

function setUp() {
  const log: string[] = [];
  const state = { noise: false, effect: 'none', mode: 'none', loads: 0 };
  const tracks = new Map([
    ['microphone', fakeTrack(log, 'microphone')],
    ['camera', fakeTrack(log, 'camera')],
  ]);
  const room = { localParticipant: { getTrackPublication: (source: string) => ({ source, isMuted: false, track: tracks.get(source) }) } } as unknown as RoomLike;
  const module: FilterModule = {
    audio: {
      setNoiseSuppression: async (on) => void (state.noise = on),
      setVoiceEffect: (effect) => void (state.effect = effect),
      getState: () => ({ noiseSuppression: state.noise, voiceEffect: state.effect as 'none', rnnoiseLoaded: state.noise }),
      isActive: () => state.noise || state.effect !== 'none',
      dispose: () => Object.assign(state, { noise: false, effect: 'none' }),
    },
    video: {
      setBackgroundMode: async (mode) => void (state.mode = mode),
      setBlurAmount: () => undefined,
      setBackgroundImage: async () => undefined,
      loadSegmentationModel: async () => true,
      getState: () => ({ backgroundMode: state.mode as 'none', blurAmount: 15, hasBackgroundImage: false, targetFps: 30, modelLoaded: true }),
      isActive: () => state.mode !== 'none',
      dispose: () => Object.assign(state, { mode: 'none' }),
    },
    audioProcessor: () => ({ name: 'audio-filters', init: async () => undefined, restart: async () => undefined, destroy: async () => undefined }),
    videoProcessor: () => ({ name: 'video-filters', init: async () => undefined, restart: async () => undefined, destroy: async () => undefined }),
    processorGateContext: () => ({}) as AudioContext,
    AUDIO_PROCESSOR: 'audio-filters',
    VIDEO_PROCESSOR: 'video-filters',
  };
  let current: RoomLike | undefined = room;
  const filters = new CallFilters(async () => {
    state.loads += 1;
    return module;
  }, () => current);
  return { filters, log, state, tracks, leave: () => (current = undefined) };
}

describe('CallFilters', () => {
  it('reads the defaults without loading the filter code', () => {
    const { filters, state } = setUp();
    expect(filters.getFilterSettings()).toEqual({ noiseSuppression: false, voiceEffect: 'none', backgroundMode: 'none', backgroundBlurAmount: 15 });
    expect(state.loads).toBe(0);
  });

  it('publishes the processed track while a filter is on and the capture once none is', async () => {
    const { filters, log, tracks } = setUp();
    await filters.setNoiseSuppression(true);
    await filters.setVoiceEffect('robot');
    await filters.setNoiseSuppression(false);
    await filters.setVoiceEffect('none');
    await filters.setBackgroundMode('blur');
    await filters.setBackgroundMode('none');
    expect(log).toEqual(['microphone +audio-filters', 'microphone -audio-filters', 'camera +video-filters', 'camera -video-filters']);
    // The library takes audio processors only on a track with an audio context.
    expect(tracks.get('microphone')?.audioContext).toBeDefined();
  });

  it('puts the filters on the tracks of the next call, and keeps the settings while there is none', async () => {
    const { filters, log, leave } = setUp();
    leave();
    await filters.setVoiceEffect('echo');
    expect(log).toEqual([]);
    expect(filters.getFilterSettings().voiceEffect).toBe('echo');
  });

  it.each([
    ['none', undefined],
    ['blur', 'video-filters'],
  ] as const)('after 20 quick toggles ending on %s the camera carries %s, and the code loaded once', async (last, processor) => {
    const { filters, tracks, state } = setUp();
    await Promise.all(Array.from({ length: 20 }, (_, i) => filters.setBackgroundMode(i === 19 ? last : i % 2 ? 'none' : 'blur')));
    expect(tracks.get('camera')?.getProcessor()?.name).toBe(processor);
    expect(state.loads).toBe(1);
  });

  it('answers the start state after dispose', async () => {
    const { filters } = setUp();
    await filters.setNoiseSuppression(true);
    await filters.setBackgroundMode('image');
    await filters.dispose();
    expect(filters.getFilterSettings()).toMatchObject({ noiseSuppression: false, backgroundMode: 'none' });
  });
});

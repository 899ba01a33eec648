// The call service's side of the media filters: it forwards the settings to the two filter services
// and makes their processed tracks the published ones. The services and their models load the first
// time a filter is turned on.
import { SOURCE, type BackgroundMode, type FilterSettingsRecord, type RoomLike, type TrackLike, type VoiceEffect } from '../call-types.ts';
import type { AudioFilterService } from './audio-filter-service.ts';
import type { TrackProcessorLike } from './filters.ts';
import type { VideoFilterService } from './video-filter-service.ts';

export interface FilterModule {
  audio: Pick<AudioFilterService, 'setNoiseSuppression' | 'setVoiceEffect' | 'getState' | 'isActive' | 'dispose'>;
  video: Pick<VideoFilterService, 'setBackgroundMode' | 'setBlurAmount' | 'setBackgroundImage' | 'loadSegmentationModel' | 'getState' | 'isActive' | 'dispose'>;
  audioProcessor: () => TrackProcessorLike;
  videoProcessor: () => TrackProcessorLike;
  processorGateContext: () => AudioContext;
  AUDIO_PROCESSOR: string;
  VIDEO_PROCESSOR: string;
}

/** The media library's local track, as far as processors go. */
interface ProcessableTrack extends TrackLike {
  getProcessor?(): { name: string } | undefined;
  setProcessor?(processor: TrackProcessorLike): Promise<void>;
  stopProcessor?(): Promise<void>;
  audioContext?: AudioContext;
  setAudioContext?(context: AudioContext): Promise<void>;
}

export const DEFAULT_FILTER_SETTINGS: FilterSettingsRecord = { noiseSuppression: false, voiceEffect: 'none', backgroundMode: 'none', backgroundBlurAmount: 15 };

export class CallFilters {
  #load: () => Promise<FilterModule>;
  #room: () => RoomLike | undefined;
  #module: FilterModule | undefined;
  #loading: Promise<FilterModule> | undefined;
  #applying: Promise<void> = Promise.resolve();

  constructor(load: () => Promise<FilterModule>, room: () => RoomLike | undefined) {
    this.#load = load;
    this.#room = room;
  }

  async #filters(): Promise<FilterModule> {
    // One load however many toggles arrive while it runs; a failed load may be tried again.
    this.#loading ??= this.#load().catch((error: unknown) => {
      this.#loading = undefined;
      throw error;
    });
    this.#module = await this.#loading;
    return this.#module;
  }

  /** The settings as the services hold them; the defaults until a filter was first touched. */
  getFilterSettings(): FilterSettingsRecord {
    const module = this.#module;
    if (!module) return { ...DEFAULT_FILTER_SETTINGS };
    const audio = module.audio.getState();
    const video = module.video.getState();
    return { noiseSuppression: audio.noiseSuppression, voiceEffect: audio.voiceEffect, backgroundMode: video.backgroundMode, backgroundBlurAmount: video.blurAmount };
  }

  async setNoiseSuppression(enabled: boolean): Promise<void> {
    await (await this.#filters()).audio.setNoiseSuppression(enabled);
    await this.apply();
  }

  async setVoiceEffect(effect: VoiceEffect): Promise<void> {
    (await this.#filters()).audio.setVoiceEffect(effect);
    await this.apply();
  }

  async setBackgroundMode(mode: BackgroundMode): Promise<void> {
    await (await this.#filters()).video.setBackgroundMode(mode);
    await this.apply();
  }

  async setBackgroundBlurAmount(pixels: number): Promise<void> {
    (await this.#filters()).video.setBlurAmount(pixels);
  }

  async setBackgroundImage(url: string | null): Promise<void> {
    await (await this.#filters()).video.setBackgroundImage(url);
  }

  /** Whether the denoiser loads: only known once a graph has tried it. */
  async isNoiseSuppressionAvailable(): Promise<boolean> {
    return (await this.#filters()).audio.getState().rnnoiseLoaded;
  }

  async isBackgroundBlurAvailable(): Promise<boolean> {
    return (await this.#filters()).video.loadSegmentationModel();
  }

  /**
   * Puts the processors on the published microphone and camera tracks while a filter is on, and
   * takes them off when none is (so an unfiltered call sends the capture as it is). Runs again
   * whenever a local track is published: a new call or a reconnect brings new tracks.
   */
  apply(): Promise<void> {
    const run = this.#applying.then(() => this.#apply());
    this.#applying = run.catch(() => undefined);
    return run;
  }

  async #apply(): Promise<void> {
    const module = this.#module;
    const local = this.#room()?.localParticipant;
    if (!module || !local) return;
    const pairs = [
      [SOURCE.microphone, module.audio.isActive(), module.AUDIO_PROCESSOR, module.audioProcessor],
      [SOURCE.camera, module.video.isActive(), module.VIDEO_PROCESSOR, module.videoProcessor],
    ] as const;
    for (const [source, wanted, name, make] of pairs) {
      const track: ProcessableTrack | undefined = local.getTrackPublication(source)?.track;
      if (!track?.setProcessor || !track.stopProcessor) continue;
      const present = track.getProcessor?.()?.name === name;
      if (wanted && !present) {
        if (source === SOURCE.microphone && !track.audioContext) await track.setAudioContext?.(module.processorGateContext());
        await track.setProcessor(make());
      } else if (!wanted && present) {
        await track.stopProcessor();
      }
    }
  }

  /** Returns both services to their start state (the view calls this when the call ends). */
  async dispose(): Promise<void> {
    const module = this.#module;
    if (!module) return;
    await this.#applying;
    module.audio.dispose();
    module.video.dispose();
  }
}

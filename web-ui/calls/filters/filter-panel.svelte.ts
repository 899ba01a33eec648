// The call view's filter settings: each change goes to the call service, then the shown settings
// are read back from it. A filter whose code cannot load says so once and leaves the call unfiltered.
import { appToasts } from '../../shared/app-toasts.svelte.ts';
import { get } from 'svelte/store';
import { t } from '../../shell/phrasebook.ts';
import type { BackgroundMode, FilterSettingsRecord, VoiceEffect } from '../call-types.ts';
import type { CallService } from '../call-service.ts';
import { DEFAULT_FILTER_SETTINGS } from './call-filters.ts';

type FilterCalls = Pick<
  CallService,
  'getFilterSettings' | 'setNoiseSuppression' | 'setVoiceEffect' | 'setBackgroundMode' | 'setBackgroundBlurAmount' | 'setBackgroundImage' | 'isNoiseSuppressionAvailable'
>;

export class FilterPanel {
  settings = $state<FilterSettingsRecord>({ ...DEFAULT_FILTER_SETTINGS });
  #service: () => FilterCalls | undefined;
  #imageUrl: string | undefined;

  constructor(service: () => FilterCalls | undefined) {
    this.#service = service;
  }

  refresh(): void {
    const service = this.#service();
    if (service) this.settings = service.getFilterSettings();
  }

  async #run(change: (service: FilterCalls) => Promise<void>): Promise<FilterCalls | undefined> {
    const service = this.#service();
    if (!service) return undefined;
    try {
      await change(service);
    } catch (error) {
      console.error('Failed to change call filters:', error);
    }
    this.refresh();
    return service;
  }

  onNoiseSuppressionChange = async (enabled: boolean) => {
    const service = await this.#run((s) => s.setNoiseSuppression(enabled));
    if (enabled && service && !(await service.isNoiseSuppressionAvailable().catch(() => false))) {
      appToasts.add({ type: 'warning', text: get(t)('filterSettingsNoiseUnavailable') });
    }
  };

  onVoiceEffectChange = async (effect: VoiceEffect) => {
    await this.#run((s) => s.setVoiceEffect(effect));
  };

  onBackgroundModeChange = async (mode: BackgroundMode) => {
    await this.#run((s) => s.setBackgroundMode(mode));
    if (mode !== 'none' && this.settings.backgroundMode === 'none') {
      appToasts.add({ type: 'warning', text: get(t)('filterSettingsBackgroundUnavailable') });
    }
  };

  onBlurAmountChange = async (pixels: number) => {
    await this.#run((s) => s.setBackgroundBlurAmount(pixels));
  };

  /** A picture the user chose from disk becomes the background; the previous one's address is let go. */
  onBackgroundImageChange = async (file: File | undefined) => {
    const url = file ? URL.createObjectURL(file) : undefined;
    await this.#run((s) => s.setBackgroundImage(url ?? null));
    if (this.#imageUrl) URL.revokeObjectURL(this.#imageUrl);
    this.#imageUrl = url;
  };
}

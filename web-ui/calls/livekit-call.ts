// The call service over livekit-client. Loaded on demand by the call view, so a session that
// never calls never loads the media library.
import { Room, VideoPresets } from 'livekit-client';
import { hasNativeAdapter, getNativeAdapter } from '../foundation/native-adapter.ts';
import { CallService, type CaptureGate } from './call-service.ts';
import type { RoomLike } from './call-types.ts';
import type { FilterModule } from './filters/call-filters.ts';

let service: CallService | undefined;

function createRoom(): RoomLike {
  return new Room({
    adaptiveStream: true,
    dynacast: true,
    videoCaptureDefaults: { resolution: { ...VideoPresets.h720.resolution, frameRate: 30 } },
    audioCaptureDefaults: { echoCancellation: true, noiseSuppression: true, autoGainControl: true },
  });
}

// In the desktop app the host lets the main window capture only while a call holds the grant open.
function captureGate(): CaptureGate | undefined {
  if (!hasNativeAdapter()) return undefined;
  const adapter = getNativeAdapter();
  if (!adapter.beginMediaCapture || !adapter.endMediaCapture) return undefined;
  return { begin: async () => adapter.beginMediaCapture?.('call'), end: async () => adapter.endMediaCapture?.('call') };
}

// The filters' code, denoiser and segmenter load only when a filter is first turned on.
async function loadFilters(): Promise<FilterModule> {
  const module = await import('./filters/filters.ts');
  return { ...module, audio: module.getAudioFilterService(), video: module.getVideoFilterService() };
}

/** The document's one call service, created on first use. */
export function getCallService(): CallService {
  if (typeof window === 'undefined') {
    throw new Error('CallService cannot be instantiated during SSR. Use dynamic import inside onMount() or a client-only context.');
  }
  service ??= new CallService({ createRoom, capture: captureGate(), filters: loadFilters });
  return service;
}

// Which way this app holds a call: the web engine's WebRTC through the media library, or, where the
// engine has none (the desktop app on WebKitGTK), the host's native call media.
import { getNativeAdapter, hasNativeAdapter, type CallMediaHost } from '../foundation/native-adapter.ts';
import type { CallService } from './call-service.ts';
import { callsSupported } from './chat-call-logic.ts';

export type CallMedia = 'webrtc' | 'native';

/** The host's call media, in the desktop app's main window. */
export function nativeCallMedia(): CallMediaHost | undefined {
  return hasNativeAdapter() ? getNativeAdapter().callMedia : undefined;
}

/** How this app can hold a call, or undefined when it cannot hold one at all. */
export async function callMedia(scope: { RTCPeerConnection?: unknown } = globalThis, host = nativeCallMedia()): Promise<CallMedia | undefined> {
  if (callsSupported(scope)) return 'webrtc';
  if (!host) return undefined;
  try {
    const status = await host.status();
    if (status.available) return 'native';
    console.info('Native call media is not available:', status.reason);
  } catch (error) {
    console.error('Failed to ask the host about call media:', error);
  }
  return undefined;
}

/** The document's call service over the media this app uses; only that media's code is loaded. */
export async function loadCallService(): Promise<CallService> {
  if ((await callMedia()) === 'native') return (await import('./native-call.ts')).getNativeCallService();
  return (await import('./livekit-call.ts')).getCallService();
}

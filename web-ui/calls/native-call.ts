// The call service over the host's native media (audio only), for the desktop app whose web engine
// has no WebRTC. The host captures and plays the audio itself, so the web view's capture grant is
// not involved.
import { getNativeAdapter, type CallMediaHost } from '../foundation/native-adapter.ts';
import { CallService } from './call-service.ts';
import { NativeRoom } from './native-room.ts';

let service: CallService | undefined;

/** The host's microphones in the shape the call service lists devices in. */
export async function nativeInputDevices(host: CallMediaHost): Promise<MediaDeviceInfo[]> {
  const { inputs } = await host.devices();
  return inputs.map((device) => ({ deviceId: device.id, label: device.label, kind: 'audioinput', groupId: '', toJSON: () => device }));
}

/** The document's one call service, created on first use. */
export function getNativeCallService(): CallService {
  const host = getNativeAdapter().callMedia;
  if (!host) throw new Error('This app has no native call media');
  service ??= new CallService({ createRoom: () => new NativeRoom(host), audioOnly: true, devices: () => nativeInputDevices(host) });
  return service;
}

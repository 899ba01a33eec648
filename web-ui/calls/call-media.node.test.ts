import { expect, it, vi } from 'vitest';
import type { CallMediaHost } from '../foundation/native-adapter.ts';
import { callMedia } from './call-media.ts';

const peerConnection = { RTCPeerConnection: function RTCPeerConnection() {} };
const host = (status: () => Promise<{ available: boolean; reason?: string }>) => ({ status: vi.fn(status) }) as unknown as CallMediaHost & { status: ReturnType<typeof vi.fn> };

it.each([
  ['WebRTC in the engine, without asking the host', peerConnection, host(async () => ({ available: true })), 'webrtc', 0],
  ['no WebRTC, the host offers native media', {}, host(async () => ({ available: true })), 'native', 1],
  ['no WebRTC, the host lacks its media process', {}, host(async () => ({ available: false, reason: 'qelt-media not found' })), undefined, 1],
  ['no WebRTC, the host refuses the question', {}, host(() => Promise.reject(new Error('not granted'))), undefined, 1],
  ['no WebRTC and no host (a browser)', {}, undefined, undefined, 0],
])('%s', async (_case, scope, media, want, asked) => {
  vi.spyOn(console, 'info').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
  expect(await callMedia(scope, media)).toBe(want);
  expect(media?.status.mock.calls.length ?? 0).toBe(asked);
});

import { describe, expect, it, vi } from 'vitest';
import { containerType, sendClip, type ClipApi } from './clip-upload.ts';

type Authorize = Parameters<ClipApi['authorizeMediaUpload']>[0];
type Send = Parameters<ClipApi['sendVoiceMessage']>[0];

function api() {
  const calls: string[] = [];
  const fake: ClipApi = {
    authorizeMediaUpload: vi.fn(async (req: Authorize) => (calls.push(`authorize ${req.mediaType} ${req.mimeType} ${req.fileName.replace(/\d+/, 'N')}`), { id: 7n, url: 'http://x/clips/7?sig' })),
    confirmMediaUpload: vi.fn(async (id: bigint) => (calls.push(`confirm ${id}`), true)),
    sendVoiceMessage: vi.fn(async (req: Send) => (calls.push(`send ${req.duration}s ${req.waveform?.length ?? 0}`), { id: 1n, chat: req.chat, author: 1n, created: new Date(0) })),
  };
  return { fake, calls };
}

describe('sending a clip', () => {
  it('authorises, puts the clip with its type, confirms and sends, in that order', async () => {
    const { fake, calls } = api();
    const put = vi.fn(async (_url: string, init: RequestInit) => (calls.push(`put ${(init.headers as Record<string, string>)['Content-Type']}`), new Response(null, { status: 200 })));
    const blob = new Blob([new Uint8Array(10)], { type: 'audio/webm;codecs=opus' });
    await sendClip(fake, put, 9n, { blob, mediaType: 'audio', seconds: 3, samples: Array(70).fill(0.5) }, true);
    expect(calls).toEqual(['authorize audio audio/webm voice-N.webm', 'put audio/webm', 'confirm 7', 'send 3s 50']);
  });

  it('stops with "Upload failed" when the PUT is refused, and never sends an empty clip', async () => {
    const { fake } = api();
    const refused = async () => new Response('too big', { status: 413 });
    await expect(sendClip(fake, refused, 9n, { blob: new Blob(['x'], { type: 'video/webm' }), mediaType: 'video', seconds: 1 })).rejects.toThrow('Upload failed');
    expect(fake.confirmMediaUpload).not.toHaveBeenCalled();
    await expect(sendClip(fake, refused, 9n, { blob: new Blob([]), mediaType: 'audio', seconds: 0 })).rejects.toThrow('empty');
  });

  it.each([
    ['audio/webm;codecs=opus', 'audio', 'audio/webm'],
    ['video/mp4', 'hologram', 'video/mp4'],
    ['', 'audio', 'audio/webm'],
    ['application/octet-stream', 'video', 'video/webm'],
  ] as const)('%j recorded as %s uploads as %s', (type, mediaType, want) => expect(containerType(type, mediaType)).toBe(want));
});

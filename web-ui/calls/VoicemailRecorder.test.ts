import { fireEvent, render, screen } from '@testing-library/svelte';
import { afterEach, expect, it, vi } from 'vitest';
import VoicemailRecorder from './VoicemailRecorder.svelte';

// The microphone and recorder are the chat's (tested there); here a recording that yields a clip.
vi.mock('../messaging/clips/recording.svelte.ts', () => import('./fake-recording.svelte.ts'));

function api(failures = 0) {
  let left = failures;
  return {
    authorizeMediaUpload: vi.fn(async () => ({ id: 11n, url: 'https://upload.test/11' })),
    confirmMediaUpload: vi.fn(async () => true),
    sendVoiceMessage: vi.fn(async () => {
      if (left-- > 0) throw new Error('429');
      return {} as never;
    }),
  };
}

afterEach(() => vi.unstubAllGlobals());

it('sends the recording as voicemail of the call, keeping it for another try when sending fails', async () => {
  vi.stubGlobal('fetch', vi.fn(async () => new Response(null, { status: 200 })));
  vi.spyOn(console, 'error').mockImplementation(() => {});
  const calls = api(1);
  const onDone = vi.fn();
  render(VoicemailRecorder, { chatId: 5n, callId: 9n, onDone, api: calls });
  expect(screen.getByRole('dialog', { name: 'Leave a message' })).toBeInTheDocument();
  await fireEvent.click(screen.getByRole('button', { name: 'Start recording' }));
  await fireEvent.click(await screen.findByRole('button', { name: 'Stop recording' }));
  await fireEvent.click(await screen.findByRole('button', { name: 'Send recording' }));
  expect(await screen.findByRole('alert')).toHaveTextContent('Failed to send voice message');
  expect(onDone).not.toHaveBeenCalled();
  await fireEvent.click(screen.getByRole('button', { name: 'Send recording' }));
  await vi.waitFor(() => expect(onDone).toHaveBeenCalledOnce());
  expect(calls.sendVoiceMessage).toHaveBeenLastCalledWith(expect.objectContaining({ chat: 5n, fileId: 11n, mediaType: 'audio', duration: 2, isVoicemail: true, callId: 9n }));
});

it('closes without sending anything', async () => {
  const calls = api();
  const onDone = vi.fn();
  render(VoicemailRecorder, { chatId: 5n, onDone, api: calls });
  await fireEvent.click(screen.getByRole('button', { name: 'Close recorder' }));
  expect(onDone).toHaveBeenCalledOnce();
  expect(calls.authorizeMediaUpload).not.toHaveBeenCalled();
});

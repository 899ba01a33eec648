import { fireEvent, render, screen } from '@testing-library/svelte';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import CallButton from './CallButton.svelte';

const token = { token: 'jwt', url: 'ws://media', roomName: 'room', displayName: 'bob' };

function api(fail = false) {
  return {
    startCall: vi.fn(async () => ({ id: 7n, roomName: 'room', callType: 'chat', referenceId: 5n, startedAt: new Date() })),
    getCallToken: vi.fn(async () => {
      if (fail) throw new Error('403');
      return token;
    }),
  };
}

// Only its presence matters: the button asks whether the engine can hold a call.
beforeEach(() => vi.stubGlobal('RTCPeerConnection', function RTCPeerConnection() {}));
afterEach(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

it('starts a new call, then fetches a token, and opens it as not a rejoin', async () => {
  const calls = api();
  const onCallStart = vi.fn();
  render(CallButton, { referenceId: 5n, mode: 'video', onCallStart, api: calls });
  await fireEvent.click(screen.getByRole('button', { name: 'Start video call' }));
  await vi.waitFor(() => expect(onCallStart).toHaveBeenCalledWith({ ...token, withVideo: true, callId: 7n, isRejoin: false }));
  expect(calls.startCall).toHaveBeenCalledWith({ callType: 'chat', referenceId: 5n });
});

it('rejoins a running call with a token only', async () => {
  const calls = api();
  const onCallStart = vi.fn();
  render(CallButton, { referenceId: 5n, existingCallId: 9n, onCallStart, api: calls });
  await fireEvent.click(screen.getByRole('button', { name: 'Rejoin audio call' }));
  await vi.waitFor(() => expect(onCallStart).toHaveBeenCalledWith({ ...token, withVideo: false, callId: 9n, isRejoin: true }));
  expect(calls.startCall).not.toHaveBeenCalled();
});

it('shows the failure for 3 s, then the label again', async () => {
  vi.useFakeTimers();
  vi.spyOn(console, 'error').mockImplementation(() => {});
  render(CallButton, { referenceId: 5n, existingCallId: 9n, onCallStart: vi.fn(), api: api(true) });
  await fireEvent.click(screen.getByRole('button', { name: 'Rejoin audio call' }));
  await vi.waitFor(() => expect(screen.getByRole('button', { name: 'Failed to rejoin call' })).toBeInTheDocument());
  await vi.advanceTimersByTimeAsync(3000);
  expect(screen.getByRole('button', { name: 'Rejoin audio call' })).toBeEnabled();
});

it('starts nothing on the platform where the engine has no peer connection', async () => {
  vi.unstubAllGlobals();
  vi.spyOn(console, 'error').mockImplementation(() => {});
  const calls = api();
  render(CallButton, { referenceId: 5n, onCallStart: vi.fn(), api: calls });
  await fireEvent.click(screen.getByRole('button', { name: 'Start audio call' }));
  await vi.waitFor(() => expect(screen.getByRole('button', { name: /no WebRTC/ })).toBeInTheDocument());
  expect(calls.startCall).not.toHaveBeenCalled();
});

it('starts an audio call through the host media where the engine has no peer connection, and offers no video', async () => {
  vi.unstubAllGlobals();
  const calls = api();
  const onCallStart = vi.fn();
  const media = async () => 'native' as const;
  render(CallButton, { referenceId: 5n, onCallStart, api: calls, media });
  render(CallButton, { referenceId: 5n, mode: 'video', onCallStart, api: calls, media });
  await fireEvent.click(screen.getByRole('button', { name: 'Start audio call' }));
  await vi.waitFor(() => expect(onCallStart).toHaveBeenCalledWith({ ...token, withVideo: false, callId: 7n, isRejoin: false }));
  await vi.waitFor(() => expect(screen.queryByRole('button', { name: 'Start video call' })).not.toBeInTheDocument());
});

import { afterEach, expect, it, vi } from 'vitest';
import { FakeWebSocket } from '../foundation/fake-websocket.ts';
import type { User } from '../foundation/operations.ts';
import { getSocialStream } from '../foundation/social-stream.ts';
import { setWebSocketImplementation } from '../foundation/stream-support.ts';
import { resetTransport, setSessionOverride } from '../foundation/transport.ts';
import { startListeners, stopListeners, useListeners, windowFocusChanged, type ShellListeners } from './listeners.ts';

const me = { id: 7n, username: 'ann' } as User;
const removers: (() => void)[] = [];

function owner(overrides: Partial<ShellListeners> = {}): ShellListeners {
  const listeners = { start: vi.fn(), stop: vi.fn(), focusChanged: vi.fn(), ...overrides };
  removers.push(useListeners(listeners));
  return listeners;
}

afterEach(() => removers.splice(0).forEach((remove) => remove()));

it('starts, stops and tells focus to every installed owner, in install order', () => {
  const order: string[] = [];
  const a = owner({ start: vi.fn(() => void order.push('a')) });
  const b = owner({ start: vi.fn(() => void order.push('b')) });
  startListeners(me);
  expect(order).toEqual(['a', 'b']);
  expect(a.stop).toHaveBeenCalledTimes(1);
  expect(b.start).toHaveBeenCalledWith(me);
  windowFocusChanged(false);
  expect(a.focusChanged).toHaveBeenCalledWith(false);
  startListeners(null);
  expect(b.stop).toHaveBeenCalledTimes(2);
  expect(b.start).toHaveBeenCalledTimes(1);
});

it('keeps going past an owner that throws, and forgets a removed owner', () => {
  const error = vi.spyOn(console, 'error').mockImplementation(() => {});
  owner({ start: () => { throw new Error('boom'); } });
  const later = owner();
  const gone = owner({ focusChanged: undefined });
  removers.pop()?.();
  startListeners(me);
  expect(later.start).toHaveBeenCalledWith(me);
  expect(error).toHaveBeenCalledWith('Failed to start listeners:', expect.any(Error));
  windowFocusChanged(true);
  stopListeners();
  expect(gone.start).not.toHaveBeenCalled();
  expect(gone.stop).not.toHaveBeenCalled();
  error.mockRestore();
});

it('closes the social stream at every sign-in, switch and sign-out, so the next one authenticates anew', () => {
  vi.spyOn(console, 'log').mockImplementation(() => {});
  FakeWebSocket.install();
  setSessionOverride('s1');
  const streams = [getSocialStream()];
  startListeners(me);
  streams.push(getSocialStream());
  startListeners({ ...me, id: 8n });
  streams.push(getSocialStream());
  stopListeners();
  expect(new Set(streams).size).toBe(3);
  expect(FakeWebSocket.instances.map((socket) => socket.closedWith)).toEqual(Array(3).fill({ code: 1000, reason: 'Client closed' }));
  setWebSocketImplementation(undefined);
  resetTransport();
  vi.restoreAllMocks();
});

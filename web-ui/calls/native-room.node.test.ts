import { afterEach, describe, expect, it, vi } from 'vitest';
import type { CallMediaHost, CallMediaParticipant } from '../foundation/native-adapter.ts';
import { CallService } from './call-service.ts';
import type { ParticipantInfo } from './call-types.ts';
import { nativeInputDevices } from './native-call.ts';
import { endLeftoverCall, JOIN_TIMEOUT_MS, LEAVE_SETTLE_MS, NativeRoom, VIDEO_UNAVAILABLE } from './native-room.ts';

const P = (identity: string, more: Partial<CallMediaParticipant> = {}): CallMediaParticipant => ({
  identity,
  name: `user ${identity}`,
  metadata: '{}',
  muted: true,
  speaking: false,
  ...more,
});

/** The host's side of the call media commands: records every command, and events are pushed by the test. */
class FakeHost implements CallMediaHost {
  log: string[] = [];
  listeners = new Set<(event: unknown) => void>();
  joinArgs: unknown[] = [];
  joinFails: unknown;
  /** Held commands: resolve them to let the command finish. */
  held = new Map<string, Array<() => void>>();
  hold = new Set<string>();
  volumes: Array<[string, number]> = [];

  #run(name: string): Promise<void> {
    this.log.push(name);
    if (!this.hold.has(name)) return Promise.resolve();
    return new Promise((resolve) => this.held.set(name, [...(this.held.get(name) ?? []), resolve]));
  }

  release(name: string): void {
    const waiting = this.held.get(name) ?? [];
    this.held.set(name, []);
    for (const resolve of waiting) resolve();
  }

  status = async () => ({ available: true });
  onEvent = async (listener: (event: unknown) => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };
  join = async (request: unknown) => {
    this.joinArgs.push({ ...(request as object), listening: this.listeners.size });
    await this.#run('join');
    // The host rejects with its bare error text.
    // eslint-disable-next-line @typescript-eslint/only-throw-error
    if (this.joinFails) throw this.joinFails;
  };
  /** Like the host, report the media process's end after a leave. */
  endsOnLeave = true;
  leave = async () => {
    await this.#run('leave');
    if (this.endsOnLeave) setTimeout(() => this.emit({ event: 'ended', code: 0, reason: 'left' }), 0);
  };
  setMuted = (muted: boolean) => this.#run(`mute ${muted}`);
  setVolume = async (identity: string, volume: number) => {
    this.volumes.push([identity, volume]);
    await this.#run('volume');
  };
  devices = async () => ({ inputs: [{ id: 'mic.monitor', label: 'Monitor of mic' }, { id: 'usb', label: 'USB microphone' }], outputs: [{ id: 'spk', label: 'spk' }] });
  selectDevice = (kind: string, id: string) => this.#run(`select ${kind} ${id}`);

  emit(event: unknown): void {
    for (const listener of [...this.listeners]) listener(event);
  }

  joined(local = P('1', { name: 'ann' }), participants = [P('2', { name: 'bob', muted: false })]): void {
    this.emit({ event: 'joined', room: 'room-1', local, participants: [local, ...participants] });
  }
}

/** A call service over a native room, with every handler call recorded. */
function setUp(host = new FakeHost()) {
  const seen: string[] = [];
  const updates: ParticipantInfo[] = [];
  const errors: unknown[] = [];
  const service = new CallService({ createRoom: () => new NativeRoom(host), audioOnly: true, devices: () => nativeInputDevices(host) });
  service.setEventHandlers({
    onStateChange: (state) => seen.push(state),
    onParticipantJoined: (p) => seen.push(`joined ${p.identity} ${p.name}`),
    onParticipantLeft: (identity) => seen.push(`left ${identity}`),
    onParticipantUpdated: (p) => updates.push(p),
    onError: (error) => errors.push(error),
  });
  return { host, service, seen, updates, errors };
}

async function joinedCall() {
  const call = setUp();
  const connecting = call.service.connect('ws://127.0.0.1:7880', 'jwt');
  await vi.waitFor(() => expect(call.host.joinArgs).toHaveLength(1));
  call.host.joined();
  await connecting;
  return call;
}

afterEach(async () => {
  // A leave under fake timers must still settle, or the next test's join would wait on it forever.
  if (vi.isFakeTimers()) await vi.runAllTimersAsync();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('joining', () => {
  it('listens before it joins muted, and resolves with the people the host reports', async () => {
    const { host, service, seen } = await joinedCall();
    expect(host.joinArgs).toEqual([{ url: 'ws://127.0.0.1:7880', token: 'jwt', muted: true, listening: 1 }]);
    expect(seen).toEqual(['connecting', 'connected']);
    expect(service.getLocalParticipant()).toMatchObject({ identity: '1', name: 'ann', isMuted: true });
    expect(service.getRemoteParticipants()).toEqual([expect.objectContaining({ identity: '2', name: 'bob', isMuted: false, isCameraOff: true })]);
    expect(service.getParticipantCount()).toBe(2);
    expect(service.isMicrophoneEnabled()).toBe(false);
  });

  it.each([
    ['an error event', (host: FakeHost) => host.emit({ event: 'error', message: 'no microphone' }), /no microphone/, true],
    ['the media process ending', (host: FakeHost) => host.emit({ event: 'ended', code: 1, reason: 'exit status 1' }), /exit status 1/, false],
    ['the server disconnecting', (host: FakeHost) => host.emit({ event: 'state', state: 'disconnected', reason: 'token expired' }), /token expired/, true],
  ])('fails the join on %s before joined, and leaves only a call still running', async (_case, fail, message, leaves) => {
    const { host, service, seen, errors } = setUp();
    const connecting = service.connect('ws://x', 'jwt');
    await vi.waitFor(() => expect(host.joinArgs).toHaveLength(1));
    fail(host);
    await expect(connecting).rejects.toThrow(message);
    expect(seen).toEqual(['connecting', 'disconnected']);
    expect(errors).toHaveLength(1);
    await vi.waitFor(() => expect(host.log.includes('leave')).toBe(leaves));
    // Whatever the host says later belongs to no room.
    host.joined();
    expect(service.getState()).toBe('disconnected');
  });

  it('fails with the host error text when the join command is refused', async () => {
    const host = new FakeHost();
    host.joinFails = 'The call media URL must be ws:// or wss://';
    const { service } = setUp(host);
    await expect(service.connect('http://x', 'jwt')).rejects.toThrow('The call media URL must be ws:// or wss://');
    expect(host.listeners.size).toBe(0);
    expect(host.log).toEqual(['join']);
  });

  it('gives up after its timeout and leaves', async () => {
    vi.useFakeTimers();
    const { host, service } = setUp();
    const connecting = service.connect('ws://x', 'jwt');
    const failed = expect(connecting).rejects.toThrow('Timed out joining the call');
    await vi.advanceTimersByTimeAsync(JOIN_TIMEOUT_MS);
    await failed;
    expect(host.log).toEqual(['join', 'leave']);
  });

  it('sends the leave of a call left while joining only after its join', async () => {
    const host = new FakeHost();
    host.hold.add('join');
    const { service } = setUp(host);
    const connecting = service.connect('ws://x', 'jwt');
    await vi.waitFor(() => expect(host.log).toEqual(['join']));
    const leaving = service.disconnect();
    await new Promise((resolve) => setTimeout(resolve, 10));
    expect(host.log).toEqual(['join']);
    host.release('join');
    await expect(connecting).rejects.toThrow('Left the call before it connected');
    await leaving;
    expect(host.log).toEqual(['join', 'leave']);
  });
});

describe('in a call', () => {
  it('turns the host events into the participant updates the call view shows', async () => {
    const { host, service, seen, updates } = await joinedCall();
    host.emit({ event: 'participant-joined', participant: P('3', { name: 'cat' }) });
    host.emit({ event: 'participant-updated', participant: P('3', { name: 'cat', muted: false }) });
    const cat = updates.at(-1) ? updates.filter((p) => p.identity === '3').at(-1) : undefined;
    expect(cat).toMatchObject({ isMuted: false });
    updates.length = 0;
    // The same state again is no change.
    host.emit({ event: 'participant-updated', participant: P('3', { name: 'cat', muted: false }) });
    expect(updates).toEqual([]);
    host.emit({ event: 'speakers', identities: ['1', '3'] });
    expect(updates.map((p) => [p.identity, p.isSpeaking])).toEqual([['2', false], ['3', true]]);
    expect(service.getLocalParticipant()?.isSpeaking).toBe(true);
    host.emit({ event: 'participant-left', identity: '3' });
    host.emit({ event: 'participant-left', identity: '99' });
    expect(seen.slice(2)).toEqual(['joined 3 cat', 'left 3']);
    expect(service.getParticipantCount()).toBe(2);
  });

  it.each([
    ['no object', null],
    ['a participant without identity', { event: 'participant-joined', participant: { name: 'x' } }],
    ['an unknown event', { event: 'wobble' }],
    ['a speaker list that is no list', { event: 'speakers', identities: 'all' }],
  ])('ignores %s from the host', async (_case, event) => {
    const { host, service, seen } = await joinedCall();
    host.emit(event);
    expect(seen).toEqual(['connecting', 'connected']);
    expect(service.getParticipantCount()).toBe(2);
  });

  it('reports reconnecting once and connected again, and the end of the media process as a disconnect', async () => {
    const { host, seen } = await joinedCall();
    host.emit({ event: 'state', state: 'reconnecting' });
    host.emit({ event: 'state', state: 'reconnecting' });
    host.emit({ event: 'state', state: 'connected' });
    host.emit({ event: 'ended', code: 2, reason: 'killed' });
    expect(seen.slice(2)).toEqual(['reconnecting', 'connected', 'disconnected']);
  });

  it('passes a device failure on without ending the call', async () => {
    const { host, service, errors } = await joinedCall();
    host.emit({ event: 'error', message: 'no microphone' });
    expect(errors).toEqual([new Error('no microphone')]);
    expect(service.getState()).toBe('connected');
  });

  it('sends mute changes one after another, so a quick release cannot overtake its press', async () => {
    const { host, service } = await joinedCall();
    host.hold.add('mute false');
    const local = service.getRoom()!.localParticipant;
    const press = local.setMicrophoneEnabled(true);
    const release = local.setMicrophoneEnabled(false);
    await vi.waitFor(() => expect(host.log.at(-1)).toBe('mute false'));
    await Promise.resolve();
    expect(host.log.filter((c) => c.startsWith('mute'))).toEqual(['mute false']);
    host.release('mute false');
    await Promise.all([press, release]);
    expect(host.log.filter((c) => c.startsWith('mute'))).toEqual(['mute false', 'mute true']);
    expect(service.isMicrophoneEnabled()).toBe(false);
  });

  it('has no camera or screen to turn on, and turning them off is fine', async () => {
    const { service } = await joinedCall();
    await expect(service.setCameraEnabled(true)).rejects.toThrow(VIDEO_UNAVAILABLE);
    await expect(service.setScreenShareEnabled(true)).rejects.toThrow(VIDEO_UNAVAILABLE);
    await expect(service.enableCameraAndMicrophone()).rejects.toThrow(VIDEO_UNAVAILABLE);
    await expect(service.switchVideoDevice('cam')).rejects.toThrow(VIDEO_UNAVAILABLE);
    await service.setCameraEnabled(false);
    expect(service.audioOnly).toBe(true);
  });

  it('lists the host microphones and switches to one, which then reads as active', async () => {
    const { host, service } = await joinedCall();
    expect(await service.getAudioInputDevices()).toEqual([
      { deviceId: 'mic.monitor', label: 'Monitor of mic', kind: 'audioinput' },
      { deviceId: 'usb', label: 'USB microphone', kind: 'audioinput' },
    ]);
    expect(service.getActiveAudioInputDeviceId()).toBeUndefined();
    await service.switchAudioInputDevice('usb');
    expect(host.log.at(-1)).toBe('select audioinput usb');
    expect(service.getActiveAudioInputDeviceId()).toBe('usb');
  });

  it('sets volumes in the host, clamped, sending only the newest of a burst', async () => {
    const { host, service } = await joinedCall();
    host.hold.add('volume');
    service.setParticipantVolume('2', 1.7);
    service.setParticipantVolume('2', 0.5);
    service.setParticipantVolume('2', -0.2);
    service.setParticipantVolume('99', 0.5);
    host.release('volume');
    await vi.waitFor(() => expect(host.volumes).toEqual([['2', 1], ['2', 0]]));
  });
});

describe('leaving', () => {
  it('leaves the host call, reports disconnected and ignores what the host says after', async () => {
    const { host, service, seen } = await joinedCall();
    await service.disconnect();
    expect(host.log.at(-1)).toBe('leave');
    expect(seen.slice(2)).toContain('disconnected');
    expect(service.getState()).toBe('disconnected');
    host.emit({ event: 'participant-joined', participant: P('4') });
    expect(seen).not.toContain('joined 4 user 4');
  });

  it('joins the next call only once the host has ended the last one', async () => {
    vi.useFakeTimers();
    const { host, service } = await joinedCall();
    host.endsOnLeave = false;
    await service.disconnect();
    const next = service.connect('ws://x', 'jwt-2');
    await vi.advanceTimersByTimeAsync(100);
    expect(host.joinArgs).toHaveLength(1);
    // The end of the last call does not end the next one.
    host.emit({ event: 'ended', code: 0, reason: 'left' });
    await vi.advanceTimersByTimeAsync(0);
    expect(host.joinArgs).toHaveLength(2);
    host.joined();
    await next;
    expect(service.getState()).toBe('connected');
  });

  it('joins anyway when the end never comes', async () => {
    vi.useFakeTimers();
    const { host, service } = await joinedCall();
    host.endsOnLeave = false;
    await service.disconnect();
    const next = service.connect('ws://x', 'jwt-2');
    await vi.advanceTimersByTimeAsync(LEAVE_SETTLE_MS - 1);
    expect(host.joinArgs).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(host.joinArgs).toHaveLength(2);
    host.endsOnLeave = true;
    await service.disconnect();
    await expect(next).rejects.toThrow('Left the call');
    await vi.advanceTimersByTimeAsync(0);
  });
});

describe('a page that goes away', () => {
  it('ends the host call when the page is hidden for good, and no longer after the call ended', async () => {
    const page = new EventTarget();
    vi.stubGlobal('addEventListener', page.addEventListener.bind(page));
    vi.stubGlobal('removeEventListener', page.removeEventListener.bind(page));
    try {
      const { host, service } = await joinedCall();
      page.dispatchEvent(new Event('pagehide'));
      expect(host.log.filter((c) => c === 'leave')).toHaveLength(1);
      await service.disconnect();
      const leaves = host.log.filter((c) => c === 'leave').length;
      page.dispatchEvent(new Event('pagehide'));
      expect(host.log.filter((c) => c === 'leave')).toHaveLength(leaves);
    } finally {
      vi.unstubAllGlobals();
    }
  });

  it('lets a fresh page end a call the last page left running before it joins its own', async () => {
    const host = new FakeHost();
    host.endsOnLeave = false;
    host.hold.add('leave');
    void endLeftoverCall(host);
    const { service } = setUp(host);
    const connecting = service.connect('ws://x', 'jwt');
    await new Promise((resolve) => setTimeout(resolve, 10));
    expect(host.joinArgs).toHaveLength(0);
    host.hold.delete('leave');
    host.release('leave');
    await vi.waitFor(() => expect(host.joinArgs).toHaveLength(1));
    host.joined();
    await connecting;
    expect(host.log.slice(0, 2)).toEqual(['leave', 'join']);
  });
});

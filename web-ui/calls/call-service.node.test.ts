import { describe, expect, it, vi } from 'vitest';
import { CallService, deviceRecords, getParticipantInfo } from './call-service.ts';
import type { LocalParticipantLike, ParticipantLike, PublicationLike, RoomLike, TrackLike } from './call-types.ts';

function track(deviceId = 'mic-1'): TrackLike & { elements: Array<{ volume: number }> } {
  const elements = [{ volume: 1 }, { volume: 1 }];
  return {
    mediaStreamTrack: { getSettings: () => ({ deviceId }) } as unknown as MediaStreamTrack,
    attachedElements: elements as unknown as HTMLMediaElement[],
    elements,
    attach: (el) => el,
    detach: (el) => el,
  };
}

function participant(identity: string, publications: PublicationLike[] = [], name = ''): ParticipantLike {
  return { identity, name, isSpeaking: false, metadata: '{"pngtuber":null}', trackPublications: new Map(publications.map((p, i) => [`T${i}`, p])) };
}

class FakeRoom implements RoomLike {
  handlers = new Map<string, Array<(...args: never[]) => void>>();
  remoteParticipants = new Map<string, ParticipantLike>();
  published = new Map<string, PublicationLike>();
  connectError: Error | undefined;
  disconnects = 0;
  switched: Array<[string, string]> = [];
  localParticipant: LocalParticipantLike;

  constructor() {
    const set = (source: string) => async (enabled: boolean) => {
      const existing = this.published.get(source);
      if (existing) existing.isMuted = !enabled;
      else if (enabled) this.published.set(source, { source, isMuted: false, track: track(source === 'microphone' ? 'mic-1' : 'cam-1') });
    };
    const published = this.published;
    this.localParticipant = {
      identity: '1',
      name: 'ann',
      isSpeaking: false,
      get trackPublications() {
        return published;
      },
      enableCameraAndMicrophone: async () => {
        await set('microphone')(true);
        await set('camera')(true);
      },
      setMicrophoneEnabled: set('microphone'),
      setCameraEnabled: set('camera'),
      setScreenShareEnabled: set('screen_share'),
      getTrackPublication: (source) => this.published.get(source),
    };
  }

  connect(): Promise<void> {
    return this.connectError ? Promise.reject(this.connectError) : Promise.resolve();
  }
  disconnect(): Promise<void> {
    this.disconnects++;
    return Promise.resolve();
  }
  switchActiveDevice(kind: MediaDeviceKind, deviceId: string): Promise<unknown> {
    this.switched.push([kind, deviceId]);
    return Promise.resolve(true);
  }
  on(event: string, listener: (...args: never[]) => void): unknown {
    this.handlers.set(event, [...(this.handlers.get(event) ?? []), listener]);
    return this;
  }
  emit(event: string, ...args: unknown[]): void {
    for (const listener of this.handlers.get(event) ?? []) (listener as (...a: unknown[]) => void)(...args);
  }
}

const device = (kind: MediaDeviceKind, deviceId: string, label = '') => ({ kind, deviceId, label, groupId: '' }) as MediaDeviceInfo;

function setUp(devices: MediaDeviceInfo[] = [], refuse?: Error) {
  const rooms: FakeRoom[] = [];
  const capture = { begin: vi.fn(async () => {}), end: vi.fn(async () => {}) };
  const states: string[] = [];
  const service = new CallService({
    createRoom: () => {
      const room = new FakeRoom();
      room.connectError = refuse;
      rooms.push(room);
      return room;
    },
    capture,
    devices: async () => devices,
  });
  const handlers = { onStateChange: (s: string) => states.push(s), onError: vi.fn(), onDeviceLost: vi.fn(), onParticipantUpdated: vi.fn() };
  service.setEventHandlers(handlers);
  return { service, rooms, capture, states, handlers };
}

describe('CallService without a room', () => {
  it('answers empty queries and refuses media operations', async () => {
    const { service, states } = setUp();
    expect([service.getParticipantCount(), service.getLocalParticipant(), service.getScreenSharers(), service.isMicrophoneEnabled()]).toEqual([0, undefined, [], false]);
    for (const op of [() => service.setMicrophoneEnabled(true), () => service.enableCameraAndMicrophone(), () => service.switchVideoDevice('x')]) {
      await expect(op()).rejects.toThrow('Not connected');
    }
    await service.disconnect();
    expect(states).toEqual(['disconnected']);
  });
});

describe('CallService in a room', () => {
  it('reports connecting then connected, and counts the user alone as 1', async () => {
    const { service, states } = setUp();
    await service.connect('ws://x', 'token');
    expect(states).toEqual(['connecting', 'connected']);
    expect(service.getParticipantCount()).toBe(1);
  });

  it('builds participant records from publications, later ones of a source winning', () => {
    const silent = getParticipantInfo(participant('7'));
    expect(silent).toMatchObject({ identity: '7', name: '7', isMuted: true, isCameraOff: true, isScreenSharing: false });
    const screen = track();
    const info = getParticipantInfo(
      participant('8', [
        { source: 'microphone', isMuted: true },
        { source: 'microphone', isMuted: false, track: track() },
        { source: 'screen_share', isMuted: false, track: screen },
      ], 'bob'),
    );
    expect(info).toMatchObject({ name: 'bob', isMuted: false, isScreenSharing: true, livekitScreenShareTrack: screen });
    expect(info.audioTrack).toBeDefined();
  });

  it('lists the local sharer first, then remote sharers in room order', async () => {
    const { service, rooms } = setUp();
    await service.connect('ws://x', 'token');
    const room = rooms[0];
    room.remoteParticipants.set('2', participant('2', [{ source: 'screen_share', isMuted: false }]));
    room.remoteParticipants.set('3', participant('3'));
    await service.setScreenShareEnabled(true);
    expect(service.getScreenSharers().map((p) => p.identity)).toEqual(['1', '2']);
  });

  it('clamps participant volume to 0–1 on the attached audio elements and ignores unknown people', async () => {
    const { service, rooms } = setUp();
    await service.connect('ws://x', 'token');
    const mic = track();
    rooms[0].remoteParticipants.set('2', participant('2', [{ source: 'microphone', isMuted: false, track: mic }]));
    service.setParticipantVolume('2', 1.7);
    expect(mic.elements.map((e) => e.volume)).toEqual([1, 1]);
    service.setParticipantVolume('2', -0.2);
    expect(mic.elements.map((e) => e.volume)).toEqual([0, 0]);
    expect(() => service.setParticipantVolume('9', 0.5)).not.toThrow();
  });

  it('leaves the old room before connecting again, and ignores the old room from then on', async () => {
    const { service, rooms, states } = setUp();
    await service.connect('ws://x', 'a');
    await service.connect('ws://x', 'b');
    expect(rooms[0].disconnects).toBe(1);
    expect(states).toEqual(['connecting', 'connected', 'disconnected', 'connecting', 'connected']);
    rooms[0].emit('disconnected');
    rooms[0].emit('reconnecting');
    expect(service.getState()).toBe('connected');
  });

  it('mirrors reconnecting and a server-side disconnect, and then closes the capture grant', async () => {
    const { service, rooms, states, capture } = setUp();
    await service.connect('ws://x', 'token');
    await service.setMicrophoneEnabled(true);
    rooms[0].emit('reconnecting');
    rooms[0].emit('disconnected');
    expect(states.slice(2)).toEqual(['reconnecting', 'disconnected']);
    await vi.waitFor(() => expect(capture.end).toHaveBeenCalledTimes(1));
    expect(service.getRoom()).toBeUndefined();
  });

  it('fails a refused join with the library error, reports it, and never opens capture', async () => {
    const refused = new Error('could not establish signal connection: 401');
    const { service, states, capture, handlers } = setUp([], refused);
    await expect(service.connect('ws://x', 'expired')).rejects.toBe(refused);
    expect(states).toEqual(['connecting', 'disconnected']);
    expect(handlers.onError).toHaveBeenCalledWith(refused);
    expect(service.getRoom()).toBeUndefined();
    await expect(service.setMicrophoneEnabled(true)).rejects.toThrow('Not connected');
    expect(capture.begin).not.toHaveBeenCalled();
  });

  it('opens the capture grant once while capturing and closes it on disconnect', async () => {
    const { service, capture, rooms } = setUp();
    await service.connect('ws://x', 'token');
    await service.setMicrophoneEnabled(true);
    await service.setCameraEnabled(true);
    await service.setMicrophoneEnabled(false);
    expect(capture.begin).toHaveBeenCalledTimes(1);
    // The grant must close while the tracks still run (before the room stops them).
    const room = rooms[0];
    let disconnectsAtEnd = -1;
    capture.end.mockImplementationOnce(async () => void (disconnectsAtEnd = room.disconnects));
    await service.disconnect();
    expect(capture.end).toHaveBeenCalledTimes(1);
    expect(disconnectsAtEnd).toBe(0);
    expect([service.isMicrophoneEnabled(), service.getParticipantCount()]).toEqual([false, 0]);
  });

  // Push-to-talk presses and releases fast; turning on waits for the host's capture grant, so a
  // release (or a later press) must queue behind it and the last switch must win.
  it.each([
    { toggles: [true, false], muted: true },
    { toggles: [false, true], muted: false },
    { toggles: [true, false, true], muted: false },
    { toggles: [true, true, false], muted: true },
  ])('applies microphone switches $toggles in order while the grant is pending', async ({ toggles, muted }) => {
    const { service, capture, rooms } = setUp();
    await service.connect('ws://x', 'token');
    let grant = () => {};
    capture.begin.mockImplementationOnce(() => new Promise<void>((resolve) => (grant = resolve)));
    const local = rooms[0].localParticipant;
    const applied: boolean[] = [];
    const enable = local.setMicrophoneEnabled.bind(local);
    local.setMicrophoneEnabled = async (enabled: boolean) => {
      applied.push(enabled);
      await enable(enabled);
    };
    const switches = toggles.map((enabled) => service.setMicrophoneEnabled(enabled));
    await vi.waitFor(() => expect(capture.begin).toHaveBeenCalled());
    grant();
    await Promise.all(switches);
    expect(applied).toEqual(toggles);
    expect([service.isMicrophoneEnabled(), capture.begin.mock.calls.length]).toEqual([!muted, 1]);
  });

  it('ends a grant that opens after the call was left, and never enables the microphone of a dropped room', async () => {
    const { service, capture, rooms } = setUp();
    await service.connect('ws://x', 'token');
    let grant = () => {};
    capture.begin.mockImplementationOnce(() => new Promise<void>((resolve) => (grant = resolve)));
    const press = service.setMicrophoneEnabled(true);
    const release = service.setMicrophoneEnabled(false);
    await vi.waitFor(() => expect(capture.begin).toHaveBeenCalledTimes(1));
    await service.disconnect();
    grant();
    await expect(press).rejects.toThrow('Not connected');
    await expect(release).rejects.toThrow('Not connected');
    expect(capture.end).toHaveBeenCalledTimes(1);
    expect(rooms[0].published.get('microphone')).toBeUndefined();
  });

  it('pushes fresh records of every remote participant when tracks change', async () => {
    const { service, rooms, handlers } = setUp();
    await service.connect('ws://x', 'token');
    rooms[0].remoteParticipants.set('2', participant('2'));
    rooms[0].remoteParticipants.set('3', participant('3'));
    rooms[0].emit('trackMuted');
    expect(handlers.onParticipantUpdated.mock.calls.map(([p]) => (p as { identity: string }).identity)).toEqual(['2', '3']);
  });
});

describe('devices', () => {
  it('labels unnamed devices by kind and position', () => {
    const list = [device('audioinput', 'a'), device('videoinput', 'v1'), device('audioinput', 'b', 'Headset'), device('videoinput', 'v2'), device('audioinput', 'c')];
    expect(deviceRecords(list, 'videoinput').map((d) => d.label)).toEqual(['Camera 1', 'Camera 2']);
    expect(deviceRecords(list, 'audioinput').map((d) => d.label)).toEqual(['Microphone 1', 'Headset', 'Microphone 3']);
  });

  it.each([
    ['switches to the first other microphone', [device('audioinput', 'mic-2', 'USB')], [['audioinput', 'mic-2']], true, 'mic-2'],
    ['mutes when no microphone is left', [], [], false, undefined],
  ])('when the active microphone is unplugged, %s', async (_, devices, switched, micOn, replacement) => {
    const { service, rooms, handlers } = setUp(devices);
    await service.connect('ws://x', 'token');
    await service.setMicrophoneEnabled(true);
    rooms[0].emit('mediaDevicesChanged');
    await vi.waitFor(() => expect(handlers.onDeviceLost).toHaveBeenCalled());
    expect(rooms[0].switched).toEqual(switched);
    expect(service.isMicrophoneEnabled()).toBe(micOn);
    expect(handlers.onDeviceLost.mock.calls[0]).toEqual(['audioinput', replacement ? expect.objectContaining({ deviceId: replacement }) : undefined]);
  });

  it('leaves a present device alone', async () => {
    const { service, rooms, handlers } = setUp([device('audioinput', 'mic-1')]);
    await service.connect('ws://x', 'token');
    await service.setMicrophoneEnabled(true);
    rooms[0].emit('mediaDevicesChanged');
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(handlers.onDeviceLost).not.toHaveBeenCalled();
    expect(rooms[0].switched).toEqual([]);
  });
});

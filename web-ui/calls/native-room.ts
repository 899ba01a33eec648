// A call room over the host's native media, for web engines without WebRTC (the desktop app on
// WebKitGTK): the host captures, sends, receives and plays the audio, and tells this room who is in
// the call. It offers the call service the same room shape as the media library does.
import type { CallMediaEvent, CallMediaHost, CallMediaParticipant } from '../foundation/native-adapter.ts';
import { SOURCE, type LocalParticipantLike, type ParticipantLike, type PublicationLike, type RoomLike } from './call-types.ts';

/** How long a join may take before the room gives up (the media library waits about as long). */
export const JOIN_TIMEOUT_MS = 30_000;
/** The host stops its media process within 2 s of a leave; a little more before the next join goes ahead. */
export const LEAVE_SETTLE_MS = 3_000;

export const VIDEO_UNAVAILABLE = 'Video and screen sharing are not available in the desktop app';

// The host runs one call at a time, and the end of the previous one arrives as an event like any
// other: the next join waits until it has arrived, so it cannot end the new call.
let previousCall: Promise<void> = Promise.resolve();

/**
 * A page that reloaded mid-call left the host's call running, microphone and all, with nothing on
 * screen to end it: a fresh page ends whatever call the host still holds before it joins one.
 */
export function endLeftoverCall(host: CallMediaHost): Promise<void> {
  const left = host.leave().catch(() => {});
  previousCall = Promise.all([previousCall, left]).then(() => {});
  return left;
}

type Listener = (...args: never[]) => void;

function text(value: unknown): string {
  return typeof value === 'string' ? value : '';
}

/** The host's answer, which arrives outside the page: anything not shaped like a participant is dropped. */
function participantOf(value: unknown): CallMediaParticipant | undefined {
  if (typeof value !== 'object' || value === null) return undefined;
  const p = value as Record<string, unknown>;
  if (typeof p.identity !== 'string' || p.identity === '') return undefined;
  return { identity: p.identity, name: text(p.name), metadata: text(p.metadata), muted: p.muted !== false, speaking: p.speaking === true };
}

function errorOf(value: unknown): Error {
  return value instanceof Error ? value : new Error(String(value));
}

class NativeParticipant implements ParticipantLike {
  identity = '';
  name = '';
  metadata = '';
  isSpeaking = false;
  readonly microphone: PublicationLike = { source: SOURCE.microphone, isMuted: true };
  readonly trackPublications = new Map<string, PublicationLike>([[SOURCE.microphone, this.microphone]]);

  /** Takes the host's view of the participant; says whether the microphone's mute changed. */
  update(info: CallMediaParticipant): boolean {
    this.identity = info.identity;
    this.name = info.name;
    this.metadata = info.metadata;
    this.isSpeaking = info.speaking;
    const changed = this.microphone.isMuted !== info.muted;
    this.microphone.isMuted = info.muted;
    return changed;
  }
}

class NativeLocalParticipant extends NativeParticipant implements LocalParticipantLike {
  #room: NativeRoom;

  constructor(room: NativeRoom) {
    super();
    this.#room = room;
  }

  enableCameraAndMicrophone(): Promise<void> {
    return Promise.reject(new Error(VIDEO_UNAVAILABLE));
  }

  setMicrophoneEnabled(enabled: boolean): Promise<void> {
    return this.#room.setMicrophoneMuted(!enabled);
  }

  // Turning off what cannot be on succeeds, so "make sure the camera is off" paths work unchanged.
  setCameraEnabled(enabled: boolean): Promise<void> {
    return enabled ? Promise.reject(new Error(VIDEO_UNAVAILABLE)) : Promise.resolve();
  }

  setScreenShareEnabled(enabled: boolean): Promise<void> {
    return enabled ? Promise.reject(new Error(VIDEO_UNAVAILABLE)) : Promise.resolve();
  }

  getTrackPublication(source: string): PublicationLike | undefined {
    return this.trackPublications.get(source);
  }
}

type Phase = 'new' | 'joining' | 'joined' | 'closed';

export class NativeRoom implements RoomLike {
  readonly localParticipant: NativeLocalParticipant;
  readonly remoteParticipants = new Map<string, NativeParticipant>();
  #host: CallMediaHost;
  #phase: Phase = 'new';
  #listeners = new Map<string, Listener[]>();
  #unlisten: (() => void) | undefined;
  #joined: { resolve: () => void; reject: (error: Error) => void } | undefined;
  #reconnecting = false;
  #activeDevices = new Map<MediaDeviceKind, string>();
  // Mute changes go to the host one after another: push-to-talk presses and releases quickly, and
  // two commands racing on the host's workers could leave the microphone open after the release.
  #muteQueue: Promise<unknown> = Promise.resolve();
  // Volumes go the same way, but only the newest value per person is worth sending.
  #volumes = new Map<string, { sending: boolean; next: number | undefined }>();
  #ended: (() => void) | undefined;
  #joinRequest: Promise<void> | undefined;

  constructor(host: CallMediaHost) {
    this.#host = host;
    this.localParticipant = new NativeLocalParticipant(this);
  }

  on(event: string, listener: Listener): this {
    this.#listeners.set(event, [...(this.#listeners.get(event) ?? []), listener]);
    return this;
  }

  #emit(event: string, ...args: unknown[]): void {
    for (const listener of this.#listeners.get(event) ?? []) (listener as (...a: unknown[]) => void)(...args);
  }

  /** Joins through the host; settles when the host reports the call joined, failed or ended. */
  async connect(url: string, token: string): Promise<void> {
    if (this.#phase !== 'new') throw new Error('This call room has already been used');
    this.#phase = 'joining';
    const joined = new Promise<void>((resolve, reject) => (this.#joined = { resolve, reject }));
    // A leave can settle it while nothing awaits it yet.
    joined.catch(() => {});
    try {
      await previousCall;
      const unlisten = await this.#host.onEvent((event) => this.#handle(event));
      // Left before the join was sent (the view closed): nothing to undo on the host.
      if (this.#phase !== 'joining') {
        unlisten();
        return await joined;
      }
      this.#unlisten = unlisten;
      globalThis.addEventListener?.('pagehide', this.#onPageHide);
      // Joined muted: the call view turns the microphone on once it knows about push-to-talk.
      this.#joinRequest = this.#host.join({ url, token, muted: true });
      await this.#joinRequest;
    } catch (error) {
      if (this.#phase === 'joining') {
        this.#settle(errorOf(error));
        void this.#close(false);
      }
      return joined;
    }
    const timer = setTimeout(() => {
      if (this.#phase !== 'joining') return;
      this.#settle(new Error('Timed out joining the call'));
      void this.#close(true);
    }, JOIN_TIMEOUT_MS);
    try {
      await joined;
    } finally {
      clearTimeout(timer);
    }
  }

  async disconnect(): Promise<void> {
    if (this.#phase === 'closed') return;
    const wasJoined = this.#phase === 'joined';
    this.#settle(new Error('Left the call before it connected'));
    const leaving = this.#close(this.#joinRequest !== undefined);
    if (wasJoined) this.#emit('disconnected');
    await leaving;
  }

  #settle(error?: Error): void {
    const joined = this.#joined;
    this.#joined = undefined;
    if (!joined) return;
    if (error) joined.reject(error);
    else joined.resolve();
  }

  /**
   * Ends this room's part. With `leave` the host is told to stop its call (after the join, should that
   * still be on its way); the next join then waits until the host reports the call ended, or a little
   * longer than the host's own deadline.
   */
  #close(leave: boolean): Promise<void> {
    this.#phase = 'closed';
    globalThis.removeEventListener?.('pagehide', this.#onPageHide);
    const unlisten = () => {
      this.#unlisten?.();
      this.#unlisten = undefined;
    };
    if (!leave) {
      unlisten();
      return Promise.resolve();
    }
    const ended = new Promise<void>((resolve) => {
      const timer = setTimeout(resolve, LEAVE_SETTLE_MS);
      this.#ended = () => {
        clearTimeout(timer);
        resolve();
      };
    });
    const left = (this.#joinRequest ?? Promise.resolve())
      .catch(() => {})
      .then(() => this.#host.leave())
      .catch((error: unknown) => console.error('Failed to leave the call media:', error));
    previousCall = Promise.all([previousCall, ended]).then(unlisten);
    return left;
  }

  // The page is going away (reload, navigation): the host's call must not outlive the view.
  #onPageHide = (): void => {
    void this.#host.leave().catch(() => {});
  };

  #handle(payload: unknown): void {
    if (typeof payload !== 'object' || payload === null) return;
    const event = payload as CallMediaEvent;
    if (event.event === 'ended') {
      this.#ended?.();
      this.#ended = undefined;
    }
    if (this.#phase === 'closed') return;
    const joined = this.#phase === 'joined';
    switch (event.event) {
      case 'joined':
        return this.#onJoined(event);
      case 'error':
        return this.#fail(new Error(text(event.message) || 'The call media failed'), true);
      case 'ended':
        return this.#fail(new Error(text(event.reason) || 'The call media stopped'), false);
      case 'state':
        return this.#onState(event);
      case 'participant-joined':
      case 'participant-updated':
        if (joined) this.#onParticipant(participantOf(event.participant));
        return;
      case 'participant-left':
        if (joined) this.#onLeft(text(event.identity));
        return;
      case 'speakers':
        if (joined) this.#onSpeakers(Array.isArray(event.identities) ? event.identities : []);
        return;
      case 'stats':
        // Traffic figures: nothing on screen shows them.
        return;
    }
  }

  #onJoined(event: Extract<CallMediaEvent, { event: 'joined' }>): void {
    const local = participantOf(event.local);
    if (this.#phase !== 'joining' || !local) return;
    this.localParticipant.update(local);
    for (const info of Array.isArray(event.participants) ? event.participants : []) {
      const remote = participantOf(info);
      if (!remote || remote.identity === local.identity) continue;
      const participant = new NativeParticipant();
      participant.update(remote);
      this.remoteParticipants.set(remote.identity, participant);
    }
    this.#phase = 'joined';
    this.#settle();
  }

  // Before the join the failure is the join's; after it, the call is over.
  #fail(error: Error, stillRunning: boolean): void {
    if (this.#phase === 'joining') {
      this.#settle(error);
      void this.#close(stillRunning);
      return;
    }
    if (stillRunning) {
      // A failed microphone or speaker: the call itself goes on.
      this.#emit('mediaDevicesError', error);
      return;
    }
    void this.#close(false);
    this.#emit('disconnected');
  }

  #onState(event: Extract<CallMediaEvent, { event: 'state' }>): void {
    if (event.state === 'disconnected') {
      if (this.#phase === 'joining') {
        this.#settle(new Error(text(event.reason) || 'The call could not be joined'));
        void this.#close(true);
      } else {
        void this.#close(true);
        this.#emit('disconnected');
      }
    } else if (this.#phase !== 'joined') {
      return;
    } else if (event.state === 'reconnecting' && !this.#reconnecting) {
      this.#reconnecting = true;
      this.#emit('reconnecting');
    } else if (event.state === 'connected' && this.#reconnecting) {
      this.#reconnecting = false;
      this.#emit('reconnected');
    }
  }

  #onParticipant(info: CallMediaParticipant | undefined): void {
    if (!info) return;
    if (info.identity === this.localParticipant.identity) {
      if (this.localParticipant.update(info)) this.#emitMute(this.localParticipant);
      return;
    }
    const known = this.remoteParticipants.get(info.identity);
    if (!known) {
      const participant = new NativeParticipant();
      participant.update(info);
      this.remoteParticipants.set(info.identity, participant);
      this.#emit('participantConnected', participant);
    } else if (known.update(info)) {
      this.#emitMute(known);
    }
  }

  #emitMute(participant: NativeParticipant): void {
    this.#emit(participant.microphone.isMuted ? 'trackMuted' : 'trackUnmuted', participant.microphone, participant);
  }

  #onLeft(identity: string): void {
    const participant = this.remoteParticipants.get(identity);
    if (!participant) return;
    this.remoteParticipants.delete(identity);
    this.#volumes.delete(identity);
    this.#emit('participantDisconnected', participant);
  }

  #onSpeakers(identities: unknown[]): void {
    const speaking = new Set(identities.filter((id): id is string => typeof id === 'string'));
    const everyone = [this.localParticipant, ...this.remoteParticipants.values()];
    for (const participant of everyone) participant.isSpeaking = speaking.has(participant.identity);
    this.#emit('activeSpeakersChanged', everyone.filter((p) => p.isSpeaking));
  }

  setMicrophoneMuted(muted: boolean): Promise<void> {
    const run = this.#muteQueue.then(async () => {
      if (this.#phase !== 'joined') throw new Error('Not connected');
      await this.#host.setMuted(muted);
      const local = this.localParticipant;
      if (local.microphone.isMuted === muted) return;
      local.microphone.isMuted = muted;
      this.#emitMute(local);
    });
    this.#muteQueue = run.catch(() => {});
    return run.catch((error: unknown) => {
      throw errorOf(error);
    });
  }

  async switchActiveDevice(kind: MediaDeviceKind, deviceId: string): Promise<boolean> {
    if (kind === 'videoinput') throw new Error(VIDEO_UNAVAILABLE);
    try {
      await this.#host.selectDevice(kind, deviceId);
    } catch (error) {
      throw errorOf(error);
    }
    this.#activeDevices.set(kind, deviceId);
    return true;
  }

  /** The device last switched to; the host's default until then. */
  activeDevice(kind: MediaDeviceKind): string | undefined {
    return this.#activeDevices.get(kind);
  }

  /** Plays one remote participant at `volume` (0–1); a slider's burst sends only its newest value. */
  setPlaybackVolume(identity: string, volume: number): void {
    const entry = this.#volumes.get(identity) ?? { sending: false, next: undefined };
    this.#volumes.set(identity, entry);
    entry.next = volume;
    if (entry.sending) return;
    const sendNext = async () => {
      entry.sending = true;
      while (entry.next !== undefined) {
        const value = entry.next;
        entry.next = undefined;
        try {
          await this.#host.setVolume(identity, value);
        } catch (error) {
          console.error('Failed to set the call volume:', error);
        }
      }
      entry.sending = false;
    };
    void sendNext();
  }
}

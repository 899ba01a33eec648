// The page's one connection to a call: a media-library room turned into plain participant records
// for the call view. The room comes from a factory, so this logic does not load the library itself.
import {
  SOURCE,
  type BackgroundMode,
  type CallEventHandlers,
  type CallState,
  type FilterSettingsRecord,
  type LocalParticipantLike,
  type MediaDeviceInfoRecord,
  type ParticipantInfo,
  type ParticipantLike,
  type RoomLike,
  type VoiceEffect,
} from './call-types.ts';
import { CallFilters, type FilterModule } from './filters/call-filters.ts';

export type RoomFactory = () => RoomLike;

/** Opens and closes the host's permission to capture (the desktop app grants it per call). */
export interface CaptureGate {
  begin(): Promise<void>;
  end(): Promise<void>;
}

export interface CallServiceOptions {
  createRoom: RoomFactory;
  capture?: CaptureGate;
  devices?: () => Promise<MediaDeviceInfo[]>;
  /** Loads the media filters (on first use); without it the filters cannot be turned on. */
  filters?: () => Promise<FilterModule>;
  /** The rooms carry audio only (the desktop app's native media): no camera, no screen share. */
  audioOnly?: boolean;
}

const NOT_CONNECTED = 'Not connected';

/** The participant record of the call view, built afresh from the participant's publications. */
export function getParticipantInfo(participant: ParticipantLike): ParticipantInfo {
  const info: ParticipantInfo = {
    identity: participant.identity,
    name: participant.name || participant.identity,
    isMuted: true,
    isCameraOff: true,
    isSpeaking: participant.isSpeaking,
    isScreenSharing: false,
    metadata: participant.metadata,
  };
  for (const publication of participant.trackPublications.values()) {
    const track = publication.track;
    if (publication.source === SOURCE.microphone) {
      info.isMuted = publication.isMuted;
      if (track) info.audioTrack = track.mediaStreamTrack;
    } else if (publication.source === SOURCE.camera) {
      info.isCameraOff = publication.isMuted;
      if (track) {
        info.videoTrack = track.mediaStreamTrack;
        info.livekitVideoTrack = track;
      }
    } else if (publication.source === SOURCE.screenShare) {
      info.isScreenSharing = !publication.isMuted;
      if (track) {
        info.screenShareTrack = track.mediaStreamTrack;
        info.livekitScreenShareTrack = track;
      }
    }
  }
  return info;
}

/** Devices of one kind in enumeration order; unlabelled ones (no permission yet) get "Camera 1", "Microphone 2", … */
export function deviceRecords(devices: readonly MediaDeviceInfo[], kind: 'audioinput' | 'videoinput'): MediaDeviceInfoRecord[] {
  const word = kind === 'videoinput' ? 'Camera' : 'Microphone';
  return devices
    .filter((device) => device.kind === kind)
    .map((device, index) => ({ deviceId: device.deviceId, label: device.label || `${word} ${index + 1}`, kind }));
}

export class CallService {
  #state: CallState = 'disconnected';
  #room: RoomLike | undefined;
  #handlers: CallEventHandlers = {};
  #options: CallServiceOptions;
  #captureOpen = false;
  #captureOpening: Promise<void> | undefined;
  // Microphone switches run one after another: turning it on waits for the capture grant, and a quick
  // push-to-talk release must not overtake its press (nor a press its release).
  #micQueue: Promise<unknown> = Promise.resolve();
  readonly #filters: CallFilters;

  constructor(options: CallServiceOptions) {
    this.#options = options;
    this.#filters = new CallFilters(options.filters ?? (() => Promise.reject(new Error('Media filters are not available'))), () => this.#room);
  }

  get audioOnly(): boolean {
    return this.#options.audioOnly === true;
  }

  getState(): CallState {
    return this.#state;
  }

  getRoom(): RoomLike | undefined {
    return this.#room;
  }

  setEventHandlers(handlers: CallEventHandlers): void {
    this.#handlers = handlers;
  }

  #setState(state: CallState): void {
    this.#state = state;
    this.#handlers.onStateChange?.(state);
  }

  async connect(url: string, token: string, options?: unknown): Promise<void> {
    if (this.#room) await this.disconnect();
    this.#setState('connecting');
    const room = this.#options.createRoom();
    this.#room = room;
    this.#listen(room);
    try {
      await room.connect(url, token, options);
    } catch (error) {
      if (this.#room === room) this.#room = undefined;
      await this.#closeCapture();
      this.#setState('disconnected');
      this.#handlers.onError?.(error);
      throw error;
    }
    if (this.#room === room) this.#setState('connected');
  }

  #listen(room: RoomLike): void {
    // Events of a room this service has already dropped must not touch the current one's state.
    const current = () => this.#room === room;
    const remotesUpdated = () => {
      if (!current()) return;
      for (const participant of room.remoteParticipants.values()) this.#handlers.onParticipantUpdated?.(getParticipantInfo(participant));
    };
    room.on('disconnected', () => {
      if (!current()) return;
      this.#room = undefined;
      void this.#closeCapture();
      this.#setState('disconnected');
    });
    room.on('reconnecting', () => current() && this.#setState('reconnecting'));
    room.on('reconnected', () => current() && this.#setState('connected'));
    room.on('participantConnected', (participant: ParticipantLike) => {
      if (current()) this.#handlers.onParticipantJoined?.(getParticipantInfo(participant));
    });
    room.on('participantDisconnected', (participant: ParticipantLike) => {
      if (current()) this.#handlers.onParticipantLeft?.(participant.identity);
    });
    for (const event of ['trackSubscribed', 'trackUnsubscribed', 'trackMuted', 'trackUnmuted', 'activeSpeakersChanged']) room.on(event, remotesUpdated);
    const localChanged = () => current() && this.#handlers.onLocalTrackPublished?.();
    // A newly published microphone or camera track gets the filters that are on.
    room.on('localTrackPublished', () => current() && void this.#filters.apply().catch((error: unknown) => this.#handlers.onError?.(error)));
    room.on('localTrackPublished', localChanged);
    room.on('localTrackUnpublished', localChanged);
    room.on('mediaDevicesError', (error: unknown) => current() && this.#handlers.onError?.(error));
    room.on('mediaDevicesChanged', () => {
      if (current()) void this.#checkDevices(room);
    });
  }

  // A device that went away (unplugged, or taken by the system) is replaced by the first other one
  // of its kind; with none left the source is turned off, so nothing keeps a dead track published.
  async #checkDevices(room: RoomLike): Promise<void> {
    const all = await this.#enumerate();
    for (const [kind, source] of [['audioinput', SOURCE.microphone], ['videoinput', SOURCE.camera]] as const) {
      const publication = room.localParticipant.getTrackPublication(source);
      const active = publication?.track?.mediaStreamTrack.getSettings().deviceId;
      if (!publication || publication.isMuted || !active) continue;
      const present = deviceRecords(all, kind);
      if (present.some((device) => device.deviceId === active)) continue;
      const replacement = present[0];
      try {
        if (replacement) await room.switchActiveDevice(kind, replacement.deviceId);
        else if (kind === 'audioinput') await room.localParticipant.setMicrophoneEnabled(false);
        else await room.localParticipant.setCameraEnabled(false);
        this.#handlers.onDeviceLost?.(kind, replacement);
      } catch (error) {
        // Switching failed too: turn the source off rather than leave a dead device published.
        try {
          if (kind === 'audioinput') await room.localParticipant.setMicrophoneEnabled(false);
          else await room.localParticipant.setCameraEnabled(false);
        } catch {
          // Nothing more to do; the error below tells the view.
        }
        this.#handlers.onDeviceLost?.(kind, undefined);
        this.#handlers.onError?.(error);
      }
    }
  }

  async disconnect(): Promise<void> {
    const room = this.#room;
    // The grant closes first, while the tracks still run: the host stops them itself, which makes the web
    // view ask again for the next capture instead of answering from the grant it remembers.
    await this.#closeCapture();
    if (room) {
      await room.disconnect();
      if (this.#room === room) this.#room = undefined;
    }
    this.#setState('disconnected');
  }

  async #openCapture(): Promise<void> {
    if (this.#captureOpen || !this.#options.capture) return;
    // One request for callers that overlap (microphone and camera at once).
    this.#captureOpening ??= this.#options.capture.begin().then(() => {
      this.#captureOpen = true;
    }).finally(() => {
      this.#captureOpening = undefined;
    });
    await this.#captureOpening;
  }

  // Opens the grant for the room's capture; a room dropped meanwhile gets no capture, and a grant that
  // opened after the room's close is ended again.
  async #openCaptureFor(room: RoomLike): Promise<void> {
    await this.#openCapture();
    if (this.#room === room) return;
    if (!this.#room) await this.#closeCapture();
    throw new Error(NOT_CONNECTED);
  }

  #queueMic<T>(step: (room: RoomLike) => Promise<T>): Promise<T> {
    const room = this.#room;
    if (!room) return Promise.reject(new Error(NOT_CONNECTED));
    const run = this.#micQueue.then(() => {
      if (this.#room !== room) throw new Error(NOT_CONNECTED);
      return step(room);
    });
    this.#micQueue = run.catch(() => {});
    return run;
  }

  async #closeCapture(): Promise<void> {
    if (!this.#captureOpen || !this.#options.capture) return;
    this.#captureOpen = false;
    try {
      await this.#options.capture.end();
    } catch {
      // The grant also closes with the window; a failed close must not keep a call open.
    }
  }

  #local(): LocalParticipantLike {
    const room = this.#room;
    if (!room) throw new Error(NOT_CONNECTED);
    return room.localParticipant;
  }

  enableCameraAndMicrophone(): Promise<void> {
    return this.#queueMic(async (room) => {
      await this.#openCaptureFor(room);
      await room.localParticipant.enableCameraAndMicrophone();
    });
  }

  async setMicrophoneEnabled(enabled: boolean): Promise<void> {
    await this.#queueMic(async (room) => {
      if (enabled) await this.#openCaptureFor(room);
      await room.localParticipant.setMicrophoneEnabled(enabled);
    });
  }

  async setCameraEnabled(enabled: boolean): Promise<void> {
    const room = this.#room;
    if (!room) throw new Error(NOT_CONNECTED);
    if (enabled) await this.#openCaptureFor(room);
    await room.localParticipant.setCameraEnabled(enabled);
  }

  async setScreenShareEnabled(enabled: boolean): Promise<void> {
    const local = this.#local();
    await local.setScreenShareEnabled(enabled, { audio: true });
  }

  #enabled(source: string): boolean {
    const publication = this.#room?.localParticipant.getTrackPublication(source);
    return publication !== undefined && !publication.isMuted;
  }

  isMicrophoneEnabled(): boolean {
    return this.#enabled(SOURCE.microphone);
  }

  isCameraEnabled(): boolean {
    return this.#enabled(SOURCE.camera);
  }

  isScreenShareEnabled(): boolean {
    return this.#enabled(SOURCE.screenShare);
  }

  setParticipantVolume(identity: string, volume: number): void {
    const clamped = Math.min(1, Math.max(0, Number.isFinite(volume) ? volume : 0));
    const room = this.#room;
    const participant = room?.remoteParticipants.get(identity);
    if (!participant) return;
    if (room?.setPlaybackVolume) return room.setPlaybackVolume(identity, clamped);
    for (const publication of participant.trackPublications.values()) {
      if (publication.source !== SOURCE.microphone && publication.source !== SOURCE.screenShareAudio) continue;
      for (const element of publication.track?.attachedElements ?? []) element.volume = clamped;
    }
  }

  getLocalParticipant(): ParticipantInfo | undefined {
    return this.#room ? getParticipantInfo(this.#room.localParticipant) : undefined;
  }

  getRemoteParticipants(): ParticipantInfo[] {
    return this.#room ? [...this.#room.remoteParticipants.values()].map(getParticipantInfo) : [];
  }

  getScreenSharers(): ParticipantInfo[] {
    if (!this.#room) return [];
    const local = getParticipantInfo(this.#room.localParticipant);
    return [...(local.isScreenSharing ? [local] : []), ...this.getRemoteParticipants().filter((p) => p.isScreenSharing)];
  }

  getParticipantCount(): number {
    return this.#room ? this.#room.remoteParticipants.size + 1 : 0;
  }

  async #enumerate(): Promise<MediaDeviceInfo[]> {
    const list = this.#options.devices ?? (() => navigator.mediaDevices?.enumerateDevices() ?? Promise.resolve([]));
    return list();
  }

  async getVideoDevices(): Promise<MediaDeviceInfoRecord[]> {
    return deviceRecords(await this.#enumerate(), 'videoinput');
  }

  async getAudioInputDevices(): Promise<MediaDeviceInfoRecord[]> {
    return deviceRecords(await this.#enumerate(), 'audioinput');
  }

  async switchVideoDevice(deviceId: string): Promise<void> {
    if (!this.#room) throw new Error(NOT_CONNECTED);
    await this.#room.switchActiveDevice('videoinput', deviceId);
  }

  async switchAudioInputDevice(deviceId: string): Promise<void> {
    if (!this.#room) throw new Error(NOT_CONNECTED);
    await this.#room.switchActiveDevice('audioinput', deviceId);
  }

  #activeDevice(source: string, kind: MediaDeviceKind): string | undefined {
    const room = this.#room;
    if (room?.activeDevice) return room.activeDevice(kind);
    return room?.localParticipant.getTrackPublication(source)?.track?.mediaStreamTrack.getSettings().deviceId;
  }

  getActiveVideoDeviceId(): string | undefined {
    return this.#activeDevice(SOURCE.camera, 'videoinput');
  }

  getActiveAudioInputDeviceId(): string | undefined {
    return this.#activeDevice(SOURCE.microphone, 'audioinput');
  }

  getFilterSettings(): FilterSettingsRecord {
    return this.#filters.getFilterSettings();
  }

  setNoiseSuppression(enabled: boolean): Promise<void> {
    return this.#filters.setNoiseSuppression(enabled);
  }

  setVoiceEffect(effect: VoiceEffect): Promise<void> {
    return this.#filters.setVoiceEffect(effect);
  }

  setBackgroundMode(mode: BackgroundMode): Promise<void> {
    return this.#filters.setBackgroundMode(mode);
  }

  setBackgroundBlurAmount(pixels: number): Promise<void> {
    return this.#filters.setBackgroundBlurAmount(pixels);
  }

  setBackgroundImage(url: string | null): Promise<void> {
    return this.#filters.setBackgroundImage(url);
  }

  isNoiseSuppressionAvailable(): Promise<boolean> {
    return this.#filters.isNoiseSuppressionAvailable();
  }

  isBackgroundBlurAvailable(): Promise<boolean> {
    return this.#filters.isBackgroundBlurAvailable();
  }

  disposeFilters(): Promise<void> {
    return this.#filters.dispose();
  }
}

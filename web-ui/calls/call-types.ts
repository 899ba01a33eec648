// The plain records the call service hands to the call view, and the small slice of the media
// library's room the service relies on (so its state logic runs against a fake room in tests).

export type CallState = 'disconnected' | 'connecting' | 'connected' | 'reconnecting';

export interface ParticipantInfo {
  identity: string;
  name: string;
  isMuted: boolean;
  isCameraOff: boolean;
  isSpeaking: boolean;
  isScreenSharing: boolean;
  audioTrack?: MediaStreamTrack;
  videoTrack?: MediaStreamTrack;
  screenShareTrack?: MediaStreamTrack;
  livekitScreenShareTrack?: TrackLike;
  /** The library's camera track: attaching through it tells adaptive streaming the video is on screen. */
  livekitVideoTrack?: TrackLike;
  metadata?: string;
}

/** A chat member the call rings. */
export interface CallingUser {
  name: string;
  profilePicture: string | null;
}

export interface MediaDeviceInfoRecord {
  deviceId: string;
  label: string;
  kind: 'audioinput' | 'videoinput';
}

export type VoiceEffect = 'none' | 'robot' | 'deep' | 'high' | 'echo';
export type BackgroundMode = 'none' | 'blur' | 'image';

export interface FilterSettingsRecord {
  noiseSuppression: boolean;
  voiceEffect: VoiceEffect;
  backgroundMode: BackgroundMode;
  backgroundBlurAmount: number;
}

export interface CallEventHandlers {
  onStateChange?: (state: CallState) => void;
  onParticipantJoined?: (participant: ParticipantInfo) => void;
  onParticipantLeft?: (identity: string) => void;
  onParticipantUpdated?: (participant: ParticipantInfo) => void;
  onLocalTrackPublished?: () => void;
  onError?: (error: unknown) => void;
  /** A capture device went away: the service switched to another one, or muted when none was left. */
  onDeviceLost?: (kind: 'audioinput' | 'videoinput', replacement: MediaDeviceInfoRecord | undefined) => void;
}

/** Sources as the media library names them. */
export const SOURCE = {
  microphone: 'microphone',
  camera: 'camera',
  screenShare: 'screen_share',
  screenShareAudio: 'screen_share_audio',
} as const;

export interface TrackLike {
  mediaStreamTrack: MediaStreamTrack;
  attachedElements: HTMLMediaElement[];
  attach(element: HTMLMediaElement): HTMLMediaElement;
  detach(element: HTMLMediaElement): HTMLMediaElement;
}

export interface PublicationLike {
  source: string;
  isMuted: boolean;
  track?: TrackLike;
}

export interface ParticipantLike {
  identity: string;
  name?: string;
  metadata?: string;
  isSpeaking: boolean;
  trackPublications: Map<string, PublicationLike>;
}

export interface LocalParticipantLike extends ParticipantLike {
  enableCameraAndMicrophone(): Promise<void>;
  setMicrophoneEnabled(enabled: boolean): Promise<unknown>;
  setCameraEnabled(enabled: boolean): Promise<unknown>;
  setScreenShareEnabled(enabled: boolean, options?: { audio?: boolean }): Promise<unknown>;
  getTrackPublication(source: string): PublicationLike | undefined;
}

export interface RoomLike {
  localParticipant: LocalParticipantLike;
  remoteParticipants: Map<string, ParticipantLike>;
  connect(url: string, token: string, options?: unknown): Promise<void>;
  disconnect(): Promise<void>;
  switchActiveDevice(kind: MediaDeviceKind, deviceId: string): Promise<unknown>;
  on(event: string, listener: (...args: never[]) => void): unknown;
  // A room whose audio runs outside the page (the desktop app's native media) has no tracks to read
  // a device from or attach an element to: it answers these itself.
  activeDevice?(kind: MediaDeviceKind): string | undefined;
  setPlaybackVolume?(identity: string, volume: number): void;
}

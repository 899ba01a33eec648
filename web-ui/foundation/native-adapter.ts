// The one slot through which web UI code reaches desktop-only features. In a browser it stays
// empty and every feature takes its web fallback.

export interface StoredAccount {
  userId: string;
  sessionId: string;
  username: string;
  displayName?: string | null;
  avatarUrl?: string | null;
  lastActive: number;
  isExpired?: boolean;
}

export interface MultiAccountStore {
  accounts: StoredAccount[];
  activeAccountId: string | null;
  version: number;
}

export interface ThemedToastRequest {
  id: string;
  senderName: string;
  senderAvatar: string | null;
  content: string;
  chatId: string;
}

export interface UpdateInfo {
  version: string;
  notes?: string;
  date?: string;
}

/** A participant as the desktop app's native call media reports it. */
export interface CallMediaParticipant {
  identity: string;
  name: string;
  metadata: string;
  muted: boolean;
  speaking: boolean;
}

/** What the host tells the page about its call (the media sidecar's events, plus `ended` when it exits). */
export type CallMediaEvent =
  | { event: 'state'; state: 'connecting' | 'connected' | 'reconnecting' | 'disconnected'; reason?: string }
  | { event: 'joined'; room: string; local: CallMediaParticipant; participants: CallMediaParticipant[] }
  | { event: 'participant-joined'; participant: CallMediaParticipant }
  | { event: 'participant-left'; identity: string }
  | { event: 'participant-updated'; participant: CallMediaParticipant }
  | { event: 'speakers'; identities: string[] }
  | { event: 'stats'; sentPackets: number; sentBytes: number; recvPackets: number; recvBytes: number }
  | { event: 'error'; message: string }
  | { event: 'ended'; code: number; reason: string };

export interface CallMediaDevice {
  id: string;
  label: string;
}

export interface CallMediaJoin {
  url: string;
  token: string;
  muted?: boolean;
  inputDevice?: string;
  outputDevice?: string;
}

/** The host's own call media: audio captured, sent, received and played outside the web engine. */
export interface CallMediaHost {
  status(): Promise<{ available: boolean; reason?: string }>;
  join(request: CallMediaJoin): Promise<void>;
  leave(): Promise<void>;
  setMuted(muted: boolean): Promise<void>;
  /** Playback volume of one remote participant, 0–1. */
  setVolume(identity: string, volume: number): Promise<void>;
  devices(): Promise<{ inputs: CallMediaDevice[]; outputs: CallMediaDevice[] }>;
  selectDevice(kind: 'audioinput' | 'audiooutput', id: string): Promise<void>;
  /** Resolves once listening, with the function that stops it. */
  onEvent(listener: (event: unknown) => void): Promise<() => void>;
}

export interface NativeAdapter {
  getSession(): Promise<string | null | undefined>;
  setSession(sessionId: string): Promise<void>;
  clearSession(): Promise<void>;
  showNotification(title: string, body: string): Promise<void>;
  showThemedToast(toast: ThemedToastRequest): Promise<void>;
  hideToastOverlay(): Promise<void>;
  updateTrayBadge(unreadMessages: number, unreadNotifications: number): Promise<void>;
  minimizeToTray(): Promise<void>;
  minimizeWindow(): Promise<void>;
  maximizeWindow(): Promise<void>;
  unmaximizeWindow(): Promise<void>;
  isMaximized(): Promise<boolean>;
  closeWindow(): Promise<void>;
  startDrag(): Promise<void>;
  onDeepLink(callback: (url: string) => void): Promise<() => void>;
  getAccounts(): Promise<MultiAccountStore>;
  setAccounts(accounts: MultiAccountStore): Promise<void>;
  addAccount(account: StoredAccount): Promise<MultiAccountStore>;
  removeAccount(userId: string): Promise<MultiAccountStore>;
  switchAccount(userId: string): Promise<string | null | undefined>;
  getActiveAccount(): Promise<StoredAccount | null | undefined>;
  markAccountExpired(userId: string): Promise<void>;
  updateAccountSession(userId: string, sessionId: string): Promise<void>;
  checkForUpdate(): Promise<UpdateInfo | null | undefined>;
  downloadUpdate(): Promise<void>;
  installUpdate(): Promise<void>;
  onUpdateAvailable(callback: (update: UpdateInfo) => void): () => void;
  onUpdateDownloaded(callback: () => void): () => void;
  /** Lets the window capture the microphone and camera until `endMediaCapture` (desktop only). */
  beginMediaCapture?(reason: 'call' | 'recording'): Promise<void>;
  endMediaCapture?(reason: 'call' | 'recording'): Promise<void>;
  /** Opens the chat in a small window of its own ("Pop out chat"), or brings that window forward. */
  popOutChat?(chatId: string): Promise<void>;
  /** Calls through the host's native media, for web engines without WebRTC. */
  callMedia?: CallMediaHost;
}

let installed: NativeAdapter | undefined;

export function setNativeAdapter(adapter: NativeAdapter): void {
  installed = adapter;
}

export function hasNativeAdapter(): boolean {
  return installed !== undefined;
}

export function getNativeAdapter(): NativeAdapter {
  if (installed === undefined) throw new Error('NativeAdapter not initialized. Call setNativeAdapter() first.');
  return installed;
}

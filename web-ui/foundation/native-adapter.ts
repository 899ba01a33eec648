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

// The signed-in state: the current user, and on the desktop the host's list of stored accounts.
import { ApiError, apiClient } from '../foundation/api-client.ts';
import { clearStoredSession } from '../foundation/desktop-transport.ts';
import { getNativeAdapter, hasNativeAdapter, type NativeAdapter, type StoredAccount } from '../foundation/native-adapter.ts';
import type { Badge, User } from '../foundation/operations.ts';
import { getSessionId, setSessionOverride } from '../foundation/transport.ts';
import { activeStoredAccount, emptyAccountStore, findStoredAccount } from './account-rules.ts';

export type AuthApi = Pick<typeof apiClient, 'getCurrentUser' | 'logoutUser'>;

const messageOf = (err: unknown, fallback: string) => (err instanceof Error && err.message ? err.message : typeof err === 'string' && err ? err : fallback);

// Only the platform's own refusal says a stored session is dead; a dropped connection or a server
// fault must not cost the user their sign-in.
const rejectsSession = (err: unknown) => err instanceof ApiError && (err.code === 401 || err.code === 498);

const adapter = (): NativeAdapter | undefined => (hasNativeAdapter() ? getNativeAdapter() : undefined);

export class AuthStore {
  user = $state<User | null>(null);
  /** The signed-in user's badges, as `getCurrentUser` gave them (their favourites are among them). */
  badges = $state.raw<Badge[]>([]);
  loading = $state(true);
  error = $state<string | undefined>(undefined);
  accounts = $state<StoredAccount[]>([]);
  activeAccountId = $state<string | null>(null);

  readonly isLoggedIn = $derived(this.user !== null);
  readonly hasMultipleAccounts = $derived(this.accounts.length > 1);

  // Callbacks, not state: nothing renders from this set.
  // eslint-disable-next-line svelte/prefer-svelte-reactivity
  readonly #watchers = new Set<(user: User | null) => void>();

  constructor(private readonly api: AuthApi = apiClient) {}

  onUserChange(callback: (user: User | null) => void): () => void {
    this.#watchers.add(callback);
    return () => void this.#watchers.delete(callback);
  }

  #setUser(user: User | null, badges: Badge[] = []) {
    this.badges = user ? badges : [];
    this.user = user;
    for (const watcher of [...this.#watchers]) watcher(user);
  }

  async #readAccounts(native: NativeAdapter) {
    const list = await native.getAccounts();
    this.accounts = list.accounts;
    this.activeAccountId = list.activeAccountId;
    return list;
  }

  /** Re-reads the host's account list (nothing to read in a browser). */
  async refreshAccounts(): Promise<void> {
    const native = adapter();
    if (!native) return;
    try {
      await this.#readAccounts(native);
    } catch (err) {
      console.error('Failed to refresh accounts:', err);
    }
  }

  async initialize(): Promise<void> {
    this.loading = true;
    this.error = undefined;
    const native = adapter();
    try {
      if (native) {
        // The host's active account wins over a separately stored session: it is the one the user picked.
        // An account whose session the platform rejected stays listed but signs nothing in.
        const active = activeStoredAccount(await this.#readAccounts(native));
        if (active && !active.isExpired) setSessionOverride(active.sessionId);
      }
      if (!getSessionId()) return;
      const reply = await this.api.getCurrentUser({});
      this.#setUser(reply.user ?? null, reply.badges);
      if (this.user && native) await this.updateCurrentAccountInfo();
    } catch (err) {
      console.error('Failed to initialize auth:', err);
      this.error = messageOf(err, 'Authentication failed');
      if (this.activeAccountId && native && rejectsSession(err)) {
        try {
          await native.markAccountExpired(this.activeAccountId);
          await this.#readAccounts(native);
        } catch (markErr) {
          console.error('Failed to initialize auth:', markErr);
        }
      }
    } finally {
      this.loading = false;
    }
  }

  async updateCurrentAccountInfo(): Promise<void> {
    const native = adapter();
    const user = this.user;
    if (!user || !this.activeAccountId || !native) return;
    const stored = findStoredAccount({ ...emptyAccountStore(), accounts: this.accounts }, this.activeAccountId);
    if (!stored) return;
    const fresh = { username: user.username, displayName: user.name, avatarUrl: user.profilePicture };
    if (stored.username === fresh.username && stored.displayName === fresh.displayName && stored.avatarUrl === fresh.avatarUrl) return;
    await native.addAccount({ ...stored, ...fresh });
    await this.#readAccounts(native);
  }

  async switchTo(userId: string): Promise<boolean> {
    const native = adapter();
    if (!native) return false;
    this.loading = true;
    this.error = undefined;
    try {
      const sessionId = await native.switchAccount(userId);
      if (!sessionId) {
        this.error = 'Account not found';
        return false;
      }
      setSessionOverride(sessionId);
      const reply = await this.api.getCurrentUser({});
      this.#setUser(reply.user ?? null, reply.badges);
      this.activeAccountId = userId;
      await this.#readAccounts(native);
      return true;
    } catch (err) {
      console.error('Switch account error:', err);
      this.error = messageOf(err, 'Switch failed');
      if (!rejectsSession(err)) return false;
      try {
        await native.markAccountExpired(userId);
        await this.#readAccounts(native);
      } catch (markErr) {
        console.error('Switch account error:', markErr);
      }
      return false;
    } finally {
      this.loading = false;
    }
  }

  /** Clears the current user so the sign-in view can add another account. */
  /** The user who chose "Add Account", while the sign-in view is open for the new one. */
  addingFrom = $state<User | null>(null);

  addAccount(): Promise<boolean> {
    if (this.user) this.addingFrom = this.user;
    this.#setUser(null);
    return Promise.resolve(true);
  }

  /** Back to the account the user came from; its session never left. */
  cancelAddAccount(): void {
    const previous = this.addingFrom;
    this.addingFrom = null;
    if (previous) this.#setUser(previous);
  }

  async removeAccount(userId: string): Promise<void> {
    const native = adapter();
    if (!native) return;
    const previous = this.activeAccountId;
    const list = await native.removeAccount(userId);
    this.accounts = list.accounts;
    this.activeAccountId = list.activeAccountId;
    if (list.activeAccountId && list.activeAccountId !== previous) {
      await this.switchTo(list.activeAccountId);
    } else if (list.accounts.length === 0) {
      this.#setUser(null);
      await clearStoredSession();
    }
  }

  /**
   * Takes a session from a finished sign-in: the host remembers it as a stored account (so several
   * accounts really work) and the signed-in user appears without a restart.
   */
  async completeSignIn(sessionId: string): Promise<void> {
    setSessionOverride(sessionId);
    this.addingFrom = null;
    const native = adapter();
    try {
      if (native) {
        await native.setSession(sessionId);
        const { user } = await this.api.getCurrentUser({});
        await native.addAccount({
          userId: String(user.id),
          sessionId,
          username: user.username,
          displayName: user.name,
          avatarUrl: user.profilePicture,
          lastActive: Date.now(),
          isExpired: false,
        });
      }
    } catch (err) {
      console.error('Failed to initialize auth:', err);
    }
    await this.initialize();
  }

  async #endSession() {
    try {
      await this.api.logoutUser({});
    } catch (err) {
      console.error('Logout API error:', err);
    }
  }

  async logout(): Promise<void> {
    this.loading = true;
    try {
      await this.#endSession();
      const native = adapter();
      if (this.activeAccountId && native) {
        await this.removeAccount(this.activeAccountId);
      } else {
        await clearStoredSession();
        this.#setUser(null);
      }
    } catch (err) {
      console.error('Logout error:', err);
      this.error = messageOf(err, 'Logout failed');
    } finally {
      this.loading = false;
    }
  }

  async logoutAll(): Promise<void> {
    this.loading = true;
    try {
      await this.#endSession();
      const native = adapter();
      if (native) await native.setAccounts(emptyAccountStore());
      await clearStoredSession();
    } catch (err) {
      console.error('Logout error:', err);
      this.error = messageOf(err, 'Logout failed');
    } finally {
      this.#setUser(null);
      this.accounts = [];
      this.activeAccountId = null;
      this.loading = false;
    }
  }
}

export const authStore = new AuthStore();

/**
 * What the desktop does when the platform answers 498: the active account is marked expired and
 * the host forgets the session before the page reloads, so the reload starts signed out instead
 * of retrying the rejected session for ever.
 */
export async function expireActiveSession(native: NativeAdapter, reload: () => void): Promise<void> {
  try {
    const active = await native.getActiveAccount();
    if (active) await native.markAccountExpired(active.userId);
    await native.clearSession();
  } catch (err) {
    console.error('Failed to clear expired session:', err);
  }
  reload();
}

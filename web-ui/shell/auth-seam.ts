// What the shell needs from sign-in. The sign-in code installs the real store with
// `useAuthStore`; until then the page runs signed out.
import type { Badge, User } from '../foundation/operations.ts';
import type { StoredAccount } from '../foundation/native-adapter.ts';

export interface AuthStoreLike {
  readonly user: User | null;
  /** The signed-in user's badges from sign-in, so their favourites can show. */
  readonly badges?: readonly Badge[];
  readonly loading: boolean;
  initialize(): Promise<void>;
  logout(): Promise<void>;
  /** Calls back whenever the signed-in user changes; returns the unsubscribe. */
  onUserChange(callback: (user: User | null) => void): () => void;
}

export interface AccountListLike {
  readonly accounts: readonly StoredAccount[];
  readonly activeAccountId: string | null;
  load(): Promise<void>;
  /** The session id to reload with, or null when nothing changed. */
  switchTo(userId: string): Promise<string | null>;
  addAccount(): void;
}

const signedOut: AuthStoreLike = {
  user: null,
  loading: false,
  initialize: async () => {},
  logout: async () => {},
  onUserChange: () => () => {},
};

let installed: AuthStoreLike = signedOut;
let accounts: AccountListLike | undefined;

export function useAuthStore(store: AuthStoreLike, accountList?: AccountListLike): void {
  installed = store;
  accounts = accountList;
}

export function authStore(): AuthStoreLike {
  return installed;
}

export function accountList(): AccountListLike | undefined {
  return accounts;
}

// Rules for the stored account list shared with the host. Every function returns a new record
// and leaves its input alone, so callers can keep the previous list for comparison or undo.
import type { MultiAccountStore, StoredAccount } from '../foundation/native-adapter.ts';

export type { MultiAccountStore, StoredAccount };

export const MAX_STORED_ACCOUNTS = 10;

export function emptyAccountStore(): MultiAccountStore {
  return { accounts: [], activeAccountId: null, version: 1 };
}

export function findStoredAccount(store: MultiAccountStore, userId: string): StoredAccount | undefined {
  return store.accounts.find((account) => account.userId === userId);
}

export function activeStoredAccount(store: MultiAccountStore): StoredAccount | undefined {
  return store.activeAccountId === null ? undefined : findStoredAccount(store, store.activeAccountId);
}

export function upsertStoredAccount(store: MultiAccountStore, account: StoredAccount, now = Date.now()): MultiAccountStore {
  const index = store.accounts.findIndex((existing) => existing.userId === account.userId);
  if (index >= 0) {
    const accounts = store.accounts.slice();
    accounts[index] = { ...store.accounts[index], ...account, lastActive: now };
    return { ...store, accounts };
  }
  let accounts = store.accounts.slice();
  if (accounts.length >= MAX_STORED_ACCOUNTS) {
    // The active account is never the one dropped; only a list of nothing but it falls back to the first.
    let drop = -1;
    accounts.forEach((candidate, i) => {
      if (candidate.userId === store.activeAccountId) return;
      if (drop < 0 || candidate.lastActive < accounts[drop].lastActive) drop = i;
    });
    accounts = accounts.filter((_, i) => i !== (drop < 0 ? 0 : drop));
  }
  accounts.push({ ...account, lastActive: now });
  return { ...store, accounts };
}

export function removeStoredAccount(store: MultiAccountStore, userId: string): MultiAccountStore {
  const accounts = store.accounts.filter((account) => account.userId !== userId);
  const activeAccountId = store.activeAccountId === userId ? (accounts[0]?.userId ?? null) : store.activeAccountId;
  return { ...store, accounts, activeAccountId };
}

export function setActiveStoredAccount(store: MultiAccountStore, userId: string, now = Date.now()): MultiAccountStore {
  if (!findStoredAccount(store, userId)) return store;
  return {
    ...store,
    accounts: store.accounts.map((account) => (account.userId === userId ? { ...account, lastActive: now } : account)),
    activeAccountId: userId,
  };
}

export function markStoredAccountExpired(store: MultiAccountStore, userId: string): MultiAccountStore {
  return {
    ...store,
    accounts: store.accounts.map((account) => (account.userId === userId ? { ...account, isExpired: true } : account)),
  };
}

export function sortAccountsByRecent(accounts: readonly StoredAccount[]): StoredAccount[] {
  return accounts.slice().sort((a, b) => b.lastActive - a.lastActive);
}

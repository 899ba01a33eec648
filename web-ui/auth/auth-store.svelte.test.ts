import { beforeEach, describe, expect, it, vi } from 'vitest';
import { ApiError } from '../foundation/api-client.ts';
import { setNativeAdapter, type MultiAccountStore, type NativeAdapter, type StoredAccount } from '../foundation/native-adapter.ts';
import type { User } from '../foundation/operations.ts';
import { getSessionId, resetTransport, setSessionOverride } from '../foundation/transport.ts';
import { AuthStore, expireActiveSession, type AuthApi } from './auth-store.svelte.ts';

const stored = (userId: string, extra: Partial<StoredAccount> = {}): StoredAccount => ({
  userId,
  sessionId: `session-${userId}`,
  username: `user${userId}`,
  lastActive: 1,
  ...extra,
});
const user = (id: bigint, extra: Partial<User> = {}) => ({ id, username: `user${id}`, ...extra }) as User;

/** A host with an account list in memory, recording the account commands it receives. */
function fakeHost(initial: MultiAccountStore) {
  let list = structuredClone(initial);
  const host = {
    getAccounts: vi.fn(async () => structuredClone(list)),
    switchAccount: vi.fn(async (userId: string) => {
      const found = list.accounts.find((a) => a.userId === userId);
      if (found) list.activeAccountId = userId;
      return found?.sessionId ?? null;
    }),
    markAccountExpired: vi.fn(async (userId: string) => {
      list.accounts = list.accounts.map((a) => (a.userId === userId ? { ...a, isExpired: true } : a));
    }),
    addAccount: vi.fn(async (account: StoredAccount) => {
      list.accounts = [...list.accounts.filter((a) => a.userId !== account.userId), account];
      list.activeAccountId = account.userId;
      return structuredClone(list);
    }),
    removeAccount: vi.fn(async (userId: string) => {
      list.accounts = list.accounts.filter((a) => a.userId !== userId);
      if (list.activeAccountId === userId) list.activeAccountId = list.accounts[0]?.userId ?? null;
      return structuredClone(list);
    }),
    setSession: vi.fn(async () => {}),
    clearSession: vi.fn(async () => {}),
    setAccounts: vi.fn(async (next: MultiAccountStore) => void (list = structuredClone(next))),
  };
  setNativeAdapter(host as unknown as NativeAdapter);
  return host;
}

/** A Platform API that answers with the user behind whichever session is current. */
function fakeApi(users: Record<string, User | Error>) {
  const sessions: string[] = [];
  const api = {
    getCurrentUser: vi.fn(async () => {
      const session = getSessionId();
      sessions.push(session);
      const found = users[session];
      if (found === undefined || found instanceof Error) throw found ?? new Error('no user');
      return { user: found };
    }),
    logoutUser: vi.fn(async () => {}),
  };
  return { api: api as unknown as AuthApi, calls: api, sessions };
}

beforeEach(() => {
  resetTransport();
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

describe('initialize', () => {
  it("uses the host's active account session over the separately stored one", async () => {
    fakeHost({ accounts: [stored('1'), stored('2')], activeAccountId: '2', version: 1 });
    setSessionOverride('fresh-from-set-session');
    const { api, sessions } = fakeApi({ 'session-2': user(2n) });
    const auth = new AuthStore(api);
    await auth.initialize();
    expect(sessions).toEqual(['session-2']);
    expect(auth.user?.id).toBe(2n);
    expect([auth.loading, auth.error, auth.hasMultipleAccounts]).toEqual([false, undefined, true]);
  });

  it.each([
    ['answers 498', new ApiError(498, 'Session expired'), true],
    ['answers 401', new ApiError(401, 'Unauthorized'), true],
    ['fails with 500', new ApiError(500, 'Internal error'), false],
    ['cannot be reached', new TypeError('Load failed'), false],
  ])('when the platform %s, marks the account expired: %s', async (_what, failure, expired) => {
    const host = fakeHost({ accounts: [stored('1')], activeAccountId: '1', version: 1 });
    const auth = new AuthStore(fakeApi({ 'session-1': failure }).api);
    await auth.initialize();
    expect([auth.user, auth.error, auth.loading]).toEqual([null, failure.message, false]);
    expect(host.markAccountExpired).toHaveBeenCalledTimes(expired ? 1 : 0);
    expect(auth.accounts[0].isExpired ?? false).toBe(expired);
  });

  it('writes a changed name or picture back to the stored account', async () => {
    const host = fakeHost({ accounts: [stored('1', { username: 'old' })], activeAccountId: '1', version: 1 });
    const auth = new AuthStore(fakeApi({ 'session-1': user(1n, { name: 'One', profilePicture: '77' }) }).api);
    await auth.initialize();
    expect(host.addAccount).toHaveBeenCalledWith(expect.objectContaining({ userId: '1', username: 'user1', displayName: 'One', avatarUrl: '77' }));
  });
});

describe('badges', () => {
  it("keeps the signed-in user's badges from the reply and drops them at sign-out", async () => {
    fakeHost({ accounts: [stored('1')], activeAccountId: '1', version: 1 });
    const badges = [{ id: 5n, name: 'Pioneer', icon: '/b.png', created: new Date(0) }];
    const { api, calls } = fakeApi({ 'session-1': user(1n) });
    calls.getCurrentUser.mockResolvedValueOnce({ user: user(1n), badges } as unknown as { user: User });
    const auth = new AuthStore(api);
    const seen: unknown[] = [];
    auth.onUserChange(() => seen.push(auth.badges));
    await auth.initialize();
    expect(auth.badges).toEqual(badges);
    expect(seen).toEqual([badges]);
    await auth.logout();
    expect(auth.badges).toEqual([]);
  });
});

describe('switchTo', () => {
  it('refuses an unknown account without calling the platform', async () => {
    fakeHost({ accounts: [stored('1')], activeAccountId: '1', version: 1 });
    const { api, calls } = fakeApi({});
    const auth = new AuthStore(api);
    expect(await auth.switchTo('9')).toBe(false);
    expect(auth.error).toBe('Account not found');
    expect(calls.getCurrentUser).not.toHaveBeenCalled();
  });

  it.each([
    [new ApiError(401, 'Unauthorized'), true],
    [new TypeError('Load failed'), false],
  ])('after %s marks the account expired: %s', async (failure, expired) => {
    const host = fakeHost({ accounts: [stored('1'), stored('2')], activeAccountId: '1', version: 1 });
    const auth = new AuthStore(fakeApi({ 'session-2': failure }).api);
    expect(await auth.switchTo('2')).toBe(false);
    expect(auth.error).toBe(failure.message);
    expect(host.markAccountExpired).toHaveBeenCalledTimes(expired ? 1 : 0);
  });

  it('signs in as the stored account and tells watchers', async () => {
    fakeHost({ accounts: [stored('1'), stored('2')], activeAccountId: '1', version: 1 });
    const auth = new AuthStore(fakeApi({ 'session-2': user(2n) }).api);
    const seen = vi.fn();
    auth.onUserChange(seen);
    expect(await auth.switchTo('2')).toBe(true);
    expect([auth.activeAccountId, getSessionId()]).toEqual(['2', 'session-2']);
    expect(seen).toHaveBeenCalledWith(expect.objectContaining({ id: 2n }));
  });
});

describe('leaving', () => {
  it('removing the active account switches to the one that becomes active', async () => {
    fakeHost({ accounts: [stored('1'), stored('2')], activeAccountId: '2', version: 1 });
    const auth = new AuthStore(fakeApi({ 'session-1': user(1n) }).api);
    await auth.refreshAccounts();
    await auth.removeAccount('2');
    expect([auth.activeAccountId, auth.user?.id]).toEqual(['1', 1n]);
  });

  it('logging out of the last account clears the host session and the user', async () => {
    const host = fakeHost({ accounts: [stored('1')], activeAccountId: '1', version: 1 });
    const { api, calls } = fakeApi({ 'session-1': user(1n) });
    const auth = new AuthStore(api);
    await auth.initialize();
    await auth.logout();
    expect(calls.logoutUser).toHaveBeenCalled();
    expect(host.clearSession).toHaveBeenCalled();
    expect([auth.user, auth.accounts, auth.loading]).toEqual([null, [], false]);
  });
});

it('a sign-in after "Add Account" adds the account to the host and shows the new user at once', async () => {
  const host = fakeHost({ accounts: [stored('1')], activeAccountId: '1', version: 1 });
  const auth = new AuthStore(fakeApi({ 'session-1': user(1n), 'new-session': user(5n, { name: 'Five' }) }).api);
  const seen: (bigint | undefined)[] = [];
  auth.onUserChange((u) => seen.push(u?.id));
  await auth.initialize();
  expect(await auth.addAccount()).toBe(true);
  await auth.completeSignIn('new-session');
  // The shell reloads what belongs to a user on each change, without a page load.
  expect(seen).toEqual([1n, undefined, 5n]);
  expect(host.setSession).toHaveBeenCalledWith('new-session');
  expect(host.addAccount).toHaveBeenCalledWith(expect.objectContaining({ userId: '5', sessionId: 'new-session', displayName: 'Five' }));
  expect([auth.user?.id, auth.activeAccountId, auth.accounts.length]).toEqual([5n, '5', 2]);
});

it('"Add Account" remembers the current user, and going back restores it without a sign-in', async () => {
  fakeHost({ accounts: [stored('1')], activeAccountId: '1', version: 1 });
  const auth = new AuthStore(fakeApi({ 'session-1': user(1n) }).api);
  const seen: (bigint | undefined)[] = [];
  auth.onUserChange((u) => seen.push(u?.id));
  await auth.initialize();
  await auth.addAccount();
  expect([auth.user, auth.addingFrom?.id]).toEqual([null, 1n]);
  auth.cancelAddAccount();
  expect([auth.user?.id, auth.addingFrom]).toEqual([1n, null]);
  expect(seen).toEqual([1n, undefined, 1n]);
});

describe('a session the platform rejects', () => {
  it('is marked expired and forgotten before the reload, and the next start is signed out', async () => {
    const host = fakeHost({ accounts: [stored('1')], activeAccountId: '1', version: 1 });
    const native = { ...host, getActiveAccount: async () => stored('1') } as unknown as NativeAdapter;
    const reload = vi.fn();
    await expireActiveSession(native, reload);
    expect(host.markAccountExpired).toHaveBeenCalledWith('1');
    expect(host.clearSession).toHaveBeenCalled();
    expect(reload).toHaveBeenCalled();

    const { api, calls } = fakeApi({});
    const auth = new AuthStore(api);
    await auth.initialize();
    expect(calls.getCurrentUser).not.toHaveBeenCalled();
    expect([auth.user, auth.accounts[0].isExpired]).toEqual([null, true]);
  });
});

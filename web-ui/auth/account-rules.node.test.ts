import { describe, expect, it } from 'vitest';
import {
  activeStoredAccount,
  emptyAccountStore,
  markStoredAccountExpired,
  removeStoredAccount,
  setActiveStoredAccount,
  sortAccountsByRecent,
  upsertStoredAccount,
  type MultiAccountStore,
  type StoredAccount,
} from './account-rules.ts';

const account = (n: number, lastActive = n): StoredAccount => ({ userId: String(n), sessionId: `s${n}`, username: `user${n}`, lastActive });
const list = (ids: number[], active: number | null, lastActive = (n: number) => n): MultiAccountStore => ({
  accounts: ids.map((n) => account(n, lastActive(n))),
  activeAccountId: active === null ? null : String(active),
  version: 1,
});
const ids = (store: MultiAccountStore) => store.accounts.map((a) => a.userId);
const frozen = <T>(value: T): T => structuredClone(value);

describe('upsertStoredAccount', () => {
  const ten = (active: number) => list([1, 2, 3, 4, 5, 6, 7, 8, 9, 10], active);

  it.each([
    ['drops the least recent inactive account', ten(5), ['2', '3', '4', '5', '6', '7', '8', '9', '10', '11']],
    ['keeps the active account even when it is the oldest', ten(1), ['1', '3', '4', '5', '6', '7', '8', '9', '10', '11']],
    ['drops the first when the only candidate is active', { ...list([7, 7, 7, 7, 7, 7, 7, 7, 7, 7], 7) }, ['7', '7', '7', '7', '7', '7', '7', '7', '7', '11']],
  ])('an 11th account %s', (_, before, want) => {
    const copy = frozen(before);
    const after = upsertStoredAccount(before, account(11), 1000);
    expect(ids(after)).toEqual(want);
    expect(after.accounts.at(-1)?.lastActive).toBe(1000);
    expect(after.activeAccountId).toBe(before.activeAccountId);
    expect(before).toEqual(copy);
  });

  it('overlays an existing account in place and refreshes its lastActive', () => {
    const before = { ...list([1, 2], 1), accounts: [{ ...account(1), displayName: 'One' }, account(2)] };
    const after = upsertStoredAccount(before, { ...account(1), sessionId: 'new', displayName: undefined }, 99);
    expect(after.accounts[0]).toMatchObject({ userId: '1', sessionId: 'new', lastActive: 99 });
    expect(ids(after)).toEqual(['1', '2']);
    expect(before.accounts[0].sessionId).toBe('s1');
  });
});

describe('removeStoredAccount', () => {
  it.each([
    ['the active one hands activity to the first remaining', list([1, 2, 3], 2), '2', ['1', '3'], '1'],
    ['an inactive one keeps the active', list([1, 2, 3], 3), '1', ['2', '3'], '3'],
    ['the last one leaves no active account', list([4], 4), '4', [], null],
    ['an unknown id changes nothing', list([1, 2], 1), '9', ['1', '2'], '1'],
  ])('removing %s', (_, before, userId, wantIds, wantActive) => {
    const copy = frozen(before);
    const after = removeStoredAccount(before, userId);
    expect([ids(after), after.activeAccountId]).toEqual([wantIds, wantActive]);
    expect(before).toEqual(copy);
  });
});

describe('setActiveStoredAccount and markStoredAccountExpired', () => {
  it('returns the same list for an unknown id', () => {
    const before = list([1, 2], 1);
    expect(setActiveStoredAccount(before, '9')).toBe(before);
    expect(markStoredAccountExpired(before, '9')).toEqual(before);
  });

  it('activates and stamps a known account without touching the input', () => {
    const before = list([1, 2], 1);
    const after = setActiveStoredAccount(before, '2', 500);
    expect(after.activeAccountId).toBe('2');
    expect(activeStoredAccount(after)?.lastActive).toBe(500);
    expect(before.activeAccountId).toBe('1');
    expect(before.accounts[1].lastActive).toBe(2);
  });

  it('marks only the named account expired', () => {
    const after = markStoredAccountExpired(list([1, 2], 1), '2');
    expect(after.accounts.map((a) => a.isExpired)).toEqual([undefined, true]);
  });
});

it('sorts by most recent without reordering its input', () => {
  const accounts = list([1, 2, 3], null, (n) => [0, 30, 10, 20][n]).accounts;
  expect(sortAccountsByRecent(accounts).map((a) => a.userId)).toEqual(['1', '3', '2']);
  expect(accounts.map((a) => a.userId)).toEqual(['1', '2', '3']);
});

it('has no active account in the empty list', () => {
  expect(emptyAccountStore()).toEqual({ accounts: [], activeAccountId: null, version: 1 });
  expect(activeStoredAccount(emptyAccountStore())).toBeUndefined();
});

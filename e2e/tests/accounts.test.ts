// The account and session files as the real app keeps them: written from the page, read back by a
// fresh process on the same data folder, readable by the owner only.
import { readFile, stat } from 'node:fs/promises';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startEnvironment, type Environment } from '../harness/desktop.ts';
import { waitFor } from '../harness/processes.ts';

let env: Environment;
let dataDir: string;

beforeAll(async () => {
  env = await startEnvironment('accounts');
  dataDir = env.newDataDir();
});
afterAll(async () => env?.close());

const ann = { userId: '1001', username: 'ann', displayName: 'Ann', sessionId: 'session-ann', lastActive: 1 };
// These tests start and end the app themselves.
const launchTimeout = 60_000;
const sortKeys = (value: unknown): unknown =>
  Array.isArray(value)
    ? value.map(sortKeys)
    : value && typeof value === 'object'
      ? Object.fromEntries(Object.entries(value).sort(([a], [b]) => (a < b ? -1 : 1)).map(([k, v]) => [k, sortKeys(v)]))
      : value;
const mode = async (path: string) => (await stat(path)).mode & 0o777;

describe('account and session store across a restart', () => {
  it('starts empty and refuses a malformed call without writing', { timeout: launchTimeout }, async () => {
    const app = await env.launch({ dataDir });
    try {
      expect(await app.invoke('get_session')).toEqual({ ok: true, value: null });
      expect(await app.invoke('get_accounts')).toEqual({
        ok: true,
        value: { accounts: [], activeAccountId: null, version: 1 },
      });
      const refused = await app.invoke('set_session', {});
      expect(refused.ok).toBe(false);
      expect(!refused.ok && refused.error).toMatch(/sessionId.*set_session/);
      await expect(stat(join(dataDir, '.qelt-session.json'))).rejects.toThrow(/ENOENT/);

      expect(await app.invoke('set_session', { sessionId: 'session-ann' })).toEqual({ ok: true, value: null });
      const added = await app.invoke('add_account', { account: ann });
      expect(added.ok).toBe(true);
    } finally {
      await app.quit();
    }
  });

  it('gives a new process the session and accounts the last one stored', { timeout: launchTimeout }, async () => {
    const app = await env.launch({ dataDir });
    try {
      expect(await app.invoke('get_session')).toEqual({ ok: true, value: 'session-ann' });
      const active = await app.invoke('get_active_account');
      expect(active).toMatchObject({ ok: true, value: { ...ann, lastActive: expect.any(Number) } });
      // add_account stamps the time of the call, not the one it was given.
      expect((active as { value: { lastActive: number } }).value.lastActive).toBeGreaterThan(ann.lastActive);
      // This platform has never issued session-ann: its refusal at start-up is kept on the account,
      // which stays listed. Waiting for it also keeps the files still for the next test.
      await waitFor('the refused session to be recorded', async () => {
        const stored = await app.invoke('get_accounts');
        return stored.ok && (stored.value as { accounts: { isExpired?: boolean }[] }).accounts[0]?.isExpired ? true : undefined;
      });
    } finally {
      await app.quit();
    }
  });

  it('keeps the files in the documented shape: sorted keys, two-space indent', async () => {
    const session = await readFile(join(dataDir, '.qelt-session.json'), 'utf8');
    const accounts = await readFile(join(dataDir, '.qelt-accounts.json'), 'utf8');
    expect(JSON.parse(session)).toEqual({ session_id: 'session-ann' });
    expect(JSON.parse(accounts)).toEqual({
      accounts_data: { accounts: [{ ...ann, isExpired: true, lastActive: expect.any(Number) }], activeAccountId: ann.userId, version: 1 },
    });
    for (const text of [session, accounts]) expect(text.trimEnd()).toBe(JSON.stringify(sortKeys(JSON.parse(text)), null, 2));
  });

  it.each([
    ['the data folder', '', 0o700],
    ['the session file', '.qelt-session.json', 0o600],
    ['the accounts file', '.qelt-accounts.json', 0o600],
  ])('keeps %s owner-only', async (_what, name, want) => {
    expect((await mode(join(dataDir, name))).toString(8)).toBe(want.toString(8));
  });
});

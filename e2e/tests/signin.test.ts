// Sign-in on the real desktop app: codes from the local platform's mailbox, the session and the
// account list kept by the host across a restart, switching, removal and a rejected session.
import { afterAll, beforeAll, expect, it } from 'vitest';
import { startEnvironment, type Desktop, type Environment } from '../harness/desktop.ts';
import { click, completeSignIn, hostUntil, sidebarGroups, signedInAs, signIn, until } from '../harness/signin.ts';

let env: Environment;
let dataDir: string;

beforeAll(async () => {
  env = await startEnvironment('signin');
  dataDir = env.newDataDir();
});
afterAll(async () => env?.close());

const timeout = 90_000;

const accounts = async (app: Desktop) => (await app.invoke('get_accounts')) as { ok: true; value: { accounts: { username: string; userId: string; isExpired?: boolean }[]; activeAccountId: string | null } };

it('signs in with the mailed code, keeps the session across a restart, and holds several accounts', { timeout }, async () => {
  let app = await env.launch({ dataDir });
  try {
    await signIn(app, env.platformUrl, 'ann@demo.test');
    expect(await signedInAs(app, 'ann')).toBe('@ann');
    await signIn(app, env.platformUrl, 'bob@demo.test');
    expect(await signedInAs(app, 'bob')).toBe('@bob');
    const list = (await accounts(app)).value;
    expect(list.accounts.map((a) => a.username).sort()).toEqual(['ann', 'bob']);
  } finally {
    await app.quit();
  }

  app = await env.launch({ dataDir });
  try {
    expect(await signedInAs(app, 'bob')).toBe('@bob');
    const { value } = await accounts(app);
    const ann = value.accounts.find((a) => a.username === 'ann')!;
    // The profile popover's switcher: the host switches and the page reloads with that session.
    await app.evaluate(() => (document.querySelector('.user-button') as HTMLButtonElement).click());
    await until(app, 'the account switcher', () => document.querySelectorAll('.profile-popover .account').length >= 2);
    await app.evaluate((name: string) => {
      const row = [...document.querySelectorAll('.profile-popover .account')].find((b) => b.textContent?.includes(name));
      (row as HTMLButtonElement).click();
    }, 'Ann');
    await until(app, 'the switch to ann', () => document.querySelector('.user-button small')?.textContent === '@ann');
    expect((await accounts(app)).value.activeAccountId).toBe(ann.userId);

    const removed = (await app.invoke('remove_account', { userId: value.accounts.find((a) => a.username === 'bob')!.userId })) as { ok: true; value: { accounts: unknown[] } };
    expect(removed.value.accounts).toHaveLength(1);
  } finally {
    await app.quit();
  }
});

it('adds an account from the profile popover without a page load; the sidebar follows each user', { timeout }, async () => {
  const app = await env.launch({ dataDir: env.newDataDir() });
  const sorted = (names: string[]) => [...names].sort();
  try {
    await signIn(app, env.platformUrl, 'ann@demo.test');
    expect(await signedInAs(app, 'ann')).toBe('@ann');
    const annGroups = ['Night Owls', 'Quadrex Club', 'Staff Room'];
    expect(sorted(await sidebarGroups(app, (names) => names.length === 3))).toEqual(annGroups);

    // With a single account the popover still offers another; a page load would lose this mark.
    await app.evaluate(() => void ((window as any).__samePage = true));
    await click(app, '.user-button');
    await click(app, '.profile-popover .add-account');
    await completeSignIn(app, env.platformUrl, 'cleo@demo.test');
    expect(await signedInAs(app, 'cleo')).toBe('@cleo');
    expect(sorted(await sidebarGroups(app, (names) => names.includes('Pixel Art')))).toEqual(['Pixel Art', 'Quadrex Club']);
    expect(await app.evaluate(() => (window as any).__samePage === true)).toBe(true);

    await click(app, '.user-button');
    await until(app, 'both accounts in the switcher', () => document.querySelectorAll('.profile-popover .account').length === 2);
    await app.evaluate(() => {
      const row = [...document.querySelectorAll('.profile-popover .account')].find((b) => b.textContent?.includes('Ann'));
      (row as HTMLButtonElement).click();
    });
    expect(await signedInAs(app, 'ann')).toBe('@ann');
    expect(sorted(await sidebarGroups(app, (names) => names.includes('Staff Room')))).toEqual(annGroups);
  } finally {
    await app.quit();
  }
});

it('returns to signed out when the platform rejects the session, and marks the account expired', { timeout }, async () => {
  const app = await env.launch({ dataDir });
  try {
    expect(await signedInAs(app, 'ann')).toBe('@ann');
    const session = (await app.invoke('get_session')) as { ok: true; value: string };
    await fetch(`${env.platformUrl}/dev/expire-session`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ sessionId: session.value }),
    });
    await app.evaluate(() => void setTimeout(() => location.reload(), 0));
    await until(app, 'the signed-out sidebar', () => [...document.querySelectorAll('.sidebar .nav-item')].some((b) => b.textContent?.includes('Sign In')));
    expect(await hostUntil(app, 'get_session', (value) => value === null)).toBeNull();
    // The page may still be reloading after clearing the session: ask until the host answers.
    const stored = (await hostUntil(app, 'get_accounts', (value) =>
      Boolean((value as { accounts?: { isExpired?: boolean }[] }).accounts?.[0]?.isExpired),
    )) as { accounts: { isExpired?: boolean }[] };
    expect(stored.accounts[0].isExpired).toBe(true);
  } finally {
    await app.quit();
  }
});

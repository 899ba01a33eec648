// Sign-in on the real desktop app: codes from the local platform's mailbox, the session and the
// account list kept by the host across a restart, switching, removal and a rejected session.
import { afterAll, beforeAll, expect, it } from 'vitest';
import { startEnvironment, type Desktop, type Environment } from '../harness/desktop.ts';

let env: Environment;
let dataDir: string;

beforeAll(async () => {
  env = await startEnvironment('signin');
  dataDir = env.newDataDir();
});
afterAll(async () => env?.close());

const timeout = 90_000;

/** Waits until `fn` run in the page answers something truthy. */
async function until<T>(app: Desktop, fn: () => T, what: string): Promise<T> {
  const deadline = Date.now() + 20_000;
  for (;;) {
    const value = await app.evaluate(fn);
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 200));
  }
}

const signedInAs = async (app: Desktop, username: string) =>
  until(app, () => document.querySelector('.user-button small')?.textContent ?? '', 'a signed-in user').then(async () => {
    const deadline = Date.now() + 20_000;
    for (;;) {
      const shown = await app.evaluate(() => document.querySelector('.user-button small')?.textContent ?? '');
      if (shown === `@${username}` || Date.now() > deadline) return shown;
      await new Promise((r) => setTimeout(r, 200));
    }
  });

/** Polls a host command until its answer passes `ok`. */
async function hostUntil(app: Desktop, command: string, ok: (value: unknown) => boolean): Promise<unknown> {
  const deadline = Date.now() + 20_000;
  for (;;) {
    // A page caught mid-reload cannot answer; that is not the answer we wait for.
    const answer = await app.invoke(command).catch((err: unknown) => ({ ok: false as const, error: String(err) }));
    if ((answer.ok && ok(answer.value)) || Date.now() > deadline) return answer.ok ? answer.value : answer.error;
    await new Promise((r) => setTimeout(r, 200));
  }
}

async function latestCode(email: string): Promise<string> {
  const mail = (await (await fetch(`${env.platformUrl}/dev/mailbox`)).json()) as { to: string; code: string }[];
  const code = mail.filter((m) => m.to === email).at(-1)?.code;
  if (!code) throw new Error(`no code for ${email}`);
  return code;
}

async function signIn(app: Desktop, email: string) {
  // In-app navigation: the page address never changes.
  await app.evaluate(() => {
    localStorage.setItem('currentPath', '/login');
    setTimeout(() => location.reload(), 0);
  });
  await until(app, () => document.querySelector('.sign-in input[type=email]') !== null, 'the sign-in view');
  const type = (selector: string, value: string) =>
    app.evaluate(
      (s: string, v: string) => {
        const input = document.querySelector(s) as HTMLInputElement;
        input.value = v;
        input.dispatchEvent(new Event('input', { bubbles: true }));
      },
      selector,
      value,
    );
  const submit = () => app.evaluate(() => (document.querySelector('.sign-in button.primary') as HTMLButtonElement).click());
  await type('.sign-in input[type=email]', email);
  await submit();
  await until(app, () => document.querySelector('.sign-in input[autocomplete=one-time-code]') !== null, 'the code step');
  await type('.sign-in input[autocomplete=one-time-code]', await latestCode(email));
  await submit();
}

const accounts = async (app: Desktop) => (await app.invoke('get_accounts')) as { ok: true; value: { accounts: { username: string; userId: string; isExpired?: boolean }[]; activeAccountId: string | null } };

it('signs in with the mailed code, keeps the session across a restart, and holds several accounts', { timeout }, async () => {
  let app = await env.launch({ dataDir });
  try {
    await signIn(app, 'ann@demo.test');
    expect(await signedInAs(app, 'ann')).toBe('@ann');
    await signIn(app, 'bob@demo.test');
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
    await until(app, () => document.querySelectorAll('.profile-popover .account').length >= 2, 'the account switcher');
    await app.evaluate((name: string) => {
      const row = [...document.querySelectorAll('.profile-popover .account')].find((b) => b.textContent?.includes(name));
      (row as HTMLButtonElement).click();
    }, 'Ann');
    await until(app, () => document.querySelector('.user-button small')?.textContent === '@ann', 'the switch to ann');
    expect((await accounts(app)).value.activeAccountId).toBe(ann.userId);

    const removed = (await app.invoke('remove_account', { userId: value.accounts.find((a) => a.username === 'bob')!.userId })) as { ok: true; value: { accounts: unknown[] } };
    expect(removed.value.accounts).toHaveLength(1);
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
    await until(app, () => [...document.querySelectorAll('.sidebar .nav-item')].some((b) => b.textContent?.includes('Sign In')), 'the signed-out sidebar');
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

// Page-level helpers shared by the tests that sign in on the real app: waiting on the page,
// reading the local platform's mailbox and going through the sign-in view as a user would.
import type { Desktop } from './desktop.ts';

const pause = (ms: number) => new Promise((r) => setTimeout(r, ms));

/** Waits until `fn(...args)` run in the page answers something truthy, and returns it. */
export async function until<T, A extends unknown[]>(app: Desktop, what: string, fn: (...args: A) => T, ...args: A): Promise<T> {
  const deadline = Date.now() + 20_000;
  for (;;) {
    // A page caught mid-reload cannot answer; keep asking.
    const value = await app.evaluate(fn, ...args).catch(() => undefined);
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await pause(200);
  }
}

/** Polls a host command until its answer passes `ok`; returns the last answer (or error text). */
export async function hostUntil(app: Desktop, command: string, ok: (value: unknown) => boolean): Promise<unknown> {
  const deadline = Date.now() + 20_000;
  for (;;) {
    const answer = await app.invoke(command).catch((err: unknown) => ({ ok: false as const, error: String(err) }));
    if ((answer.ok && ok(answer.value)) || Date.now() > deadline) return answer.ok ? answer.value : answer.error;
    await pause(200);
  }
}

/** The newest code the local platform "mailed" to `email`. */
export async function latestCode(platformUrl: string, email: string): Promise<string> {
  const mail = (await (await fetch(`${platformUrl}/dev/mailbox`)).json()) as { to: string; code: string }[];
  const code = mail.filter((m) => m.to === email).at(-1)?.code;
  if (!code) throw new Error(`no code for ${email}`);
  return code;
}

/** The "@username" the sidebar's user button shows, once it shows `username` (or whatever it shows at the deadline). */
export async function signedInAs(app: Desktop, username: string): Promise<string> {
  const shown = () => app.evaluate(() => document.querySelector('.user-button small')?.textContent ?? '').catch(() => '');
  const deadline = Date.now() + 20_000;
  for (;;) {
    const text = await shown();
    if (text === `@${username}` || Date.now() > deadline) return text;
    await pause(200);
  }
}

/** Names of the groups listed in the sidebar, once `want` says the list is complete. */
export async function sidebarGroups(app: Desktop, want: (names: string[]) => boolean): Promise<string[]> {
  const read = () =>
    app.evaluate(() => [...document.querySelectorAll('.sidebar .nav-item.group .nav-label')].map((label) => label.textContent ?? '')).catch(() => []);
  const deadline = Date.now() + 20_000;
  for (;;) {
    const names = await read();
    if (want(names) || Date.now() > deadline) return names;
    await pause(200);
  }
}

/** Clicks the first element matching `selector` through WebDriver, as a pointer would. */
export async function click(app: Desktop, selector: string): Promise<void> {
  const element = await app.browser.$(selector);
  await element.waitForClickable({ timeout: 20_000 });
  await element.click();
}

async function type(app: Desktop, selector: string, value: string) {
  await app.evaluate(
    (s: string, v: string) => {
      const input = document.querySelector(s) as HTMLInputElement;
      input.value = v;
      input.dispatchEvent(new Event('input', { bubbles: true }));
    },
    selector,
    value,
  );
}

/** Opens the sign-in view the way a reload on the stored path "/login" does. */
export async function openSignInByReload(app: Desktop): Promise<void> {
  await app.evaluate(() => {
    localStorage.setItem('currentPath', '/login');
    setTimeout(() => location.reload(), 0);
  });
}

/** Fills the shown sign-in view's login form with `email` and the mailed code. */
export async function completeSignIn(app: Desktop, platformUrl: string, email: string): Promise<void> {
  await until(app, 'the sign-in view', () => document.querySelector('.sign-in input[type=email]') !== null);
  await type(app, '.sign-in input[type=email]', email);
  await click(app, '.sign-in button.primary');
  await until(app, 'the code step', () => document.querySelector('.sign-in input[autocomplete=one-time-code]') !== null);
  await type(app, '.sign-in input[autocomplete=one-time-code]', await latestCode(platformUrl, email));
  await click(app, '.sign-in button.primary');
}

/** Signs in as `email` from wherever the app is, through the sign-in view. */
export async function signIn(app: Desktop, platformUrl: string, email: string): Promise<void> {
  await openSignInByReload(app);
  await completeSignIn(app, platformUrl, email);
}

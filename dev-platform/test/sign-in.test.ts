import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { RunningPlatform } from '../src/app.ts';
import { devJson, post, sessionFor, start } from './helpers.ts';

let p: RunningPlatform;
beforeAll(async () => {
  p = await start({ rateLimits: false });
});
afterAll(() => p.close());

async function mailedCode(email: string): Promise<string> {
  const { json } = await devJson(p.url, '/dev/mailbox', undefined, 'GET');
  const entry = (json as { to: string; code: string }[]).filter((m) => m.to === email).at(-1);
  if (!entry) throw new Error(`no mail for ${email}`);
  return entry.code;
}

async function loginToken(email: string): Promise<string> {
  const r = await post(p.url, '/request-login-email', { email, captcha: 'any-token' });
  expect(r.status).toBe(200);
  return (r.value as { token: string }).token;
}

describe('login by mailed code', () => {
  it('signs in with the mailed seven-digit code and the session works', async () => {
    const token = await loginToken('ann@demo.test');
    const code = await mailedCode('ann@demo.test');
    expect(code).toMatch(/^\d{7}$/);
    const mailbox = (await devJson(p.url, '/dev/mailbox', undefined, 'GET')).json.at(-1);
    expect(mailbox).toMatchObject({ to: 'ann@demo.test', kind: 'login' });
    expect(new Date(mailbox.at).toISOString()).toBe(mailbox.at);

    const r = await post(p.url, '/attempt-otp', { code, email: 'ann@demo.test', token });
    expect(r.status).toBe(200);
    const { sessionId } = r.value as { sessionId: string };
    expect(r.headers.get('set-cookie')).toContain(`sessionId=${sessionId}`);

    const me = await post(p.url, '/get-current-user', undefined, sessionId);
    expect(me.status).toBe(200);
    expect((me.value as any).user.username).toBe('ann');
  });

  it.each([
    ['a wrong code', async (token: string, code: string) => ({ token, code: code === '1234567' ? '7654321' : '1234567' }), 'Invalid code'],
    ['another token', async (_t: string, code: string) => ({ token: 'not-the-token', code }), 'Invalid code'],
    ['an expired code', async (token: string, code: string) => (p.platform.clock.advance(11 * 60_000), { token, code }), 'Code expired'],
  ])('refuses %s with 401', async (_name, tamper, text) => {
    const token = await loginToken('bob@demo.test');
    const code = await mailedCode('bob@demo.test');
    const attempt = await tamper(token, code);
    const r = await post(p.url, '/attempt-otp', { ...attempt, email: 'bob@demo.test' });
    expect([r.status, r.text]).toEqual([401, text]);
  });

  it('burns a code after five wrong tries and never accepts it twice', async () => {
    const token = await loginToken('cleo@demo.test');
    const code = await mailedCode('cleo@demo.test');
    const wrong = code === '0000000' ? '1111111' : '0000000';
    for (let i = 0; i < 5; i++) expect((await post(p.url, '/attempt-otp', { code: wrong, email: 'cleo@demo.test', token })).status).toBe(401);
    expect((await post(p.url, '/attempt-otp', { code, email: 'cleo@demo.test', token })).text).toBe('Invalid code');

    const again = await loginToken('cleo@demo.test');
    const fresh = await mailedCode('cleo@demo.test');
    expect((await post(p.url, '/attempt-otp', { code: fresh, email: 'cleo@demo.test', token: again })).status).toBe(200);
    expect((await post(p.url, '/attempt-otp', { code: fresh, email: 'cleo@demo.test', token: again })).status).toBe(401);
  });

  it('answers an unknown address like a known one but mails nothing', async () => {
    const before = (await devJson(p.url, '/dev/mailbox', undefined, 'GET')).json.length;
    const r = await post(p.url, '/request-login-email', { email: 'nobody@demo.test', captcha: 'x' });
    expect(r.status).toBe(200);
    expect((r.value as { token: string }).token.length).toBeLessThanOrEqual(40);
    expect((await devJson(p.url, '/dev/mailbox', undefined, 'GET')).json.length).toBe(before);
  });

  it('needs a captcha token', async () => {
    const r = await post(p.url, '/request-login-email', { email: 'ann@demo.test', captcha: '' });
    expect([r.status, r.text]).toEqual([400, 'Captcha verification failed']);
  });
});

describe('registration', () => {
  async function register(email: string, username: string, agreed: unknown) {
    const r = await post(p.url, '/request-registration-email', { email, captcha: 'x' });
    if (r.status !== 200) return r;
    const token = (r.value as { token: string }).token;
    const code = await mailedCode(email);
    return post(p.url, '/submit-registration-otp', { code, email, username, token, agreed });
  }

  it('creates the account and signs it in', async () => {
    const r = await register('newbie@demo.test', 'Newbie_1', true);
    expect(r.status).toBe(200);
    const me = await post(p.url, '/get-current-user', undefined, (r.value as { sessionId: string }).sessionId);
    expect((me.value as any).user).toMatchObject({ username: 'Newbie_1', slug: 'newbie_1', type: 'user' });
    expect((await devJson(p.url, '/dev/mailbox', undefined, 'GET')).json.at(-1).kind).toBe('registration');
  });

  it.each([
    ['a taken username (any case)', 'fresh1@demo.test', 'ANN', true, 409, 'Username is already taken'],
    ['a username with the reserved word', 'fresh2@demo.test', 'myqeltname', true, 400, 'username: does not match pattern ^(?!.*qelt)[a-zA-Z0-9$_]{3,20}$'],
    ['no agreement', 'fresh3@demo.test', 'fresh3', false, 400, 'You must agree to the Terms and Conditions'],
    ['a missing agreement', 'fresh4@demo.test', 'fresh4', undefined, 400, 'missing required field agreed'],
    ['a registered address', 'ann@demo.test', 'someone', true, 409, 'An account with this email already exists'],
  ])('refuses %s', async (_name, email, username, agreed, status, text) => {
    const r = await register(email, username, agreed);
    expect([r.status, r.text]).toEqual([status, text]);
  });

  it('accepts the reserved word in capitals', async () => {
    expect((await register('caps@demo.test', 'QELTfan', true)).status).toBe(200);
  });
});

describe('sessions', () => {
  it('logoutUser ends this session; everywhere ends them all', async () => {
    const a = sessionFor(p, 'dmitri');
    const b = sessionFor(p, 'dmitri');
    const c = sessionFor(p, 'dmitri');
    expect((await post(p.url, '/logout-user', {}, a)).status).toBe(200);
    expect((await post(p.url, '/get-current-user', undefined, a)).status).toBe(401);
    expect((await post(p.url, '/get-current-user', undefined, b)).status).toBe(200);
    expect((await post(p.url, '/logout-user', { everywhere: true }, b)).status).toBe(200);
    expect((await post(p.url, '/get-current-user', undefined, c)).status).toBe(401);
  });

  it('answers 498 for a session expired on demand or by age', async () => {
    const onDemand = sessionFor(p, 'esme');
    expect((await devJson(p.url, '/dev/expire-session', { sessionId: onDemand })).status).toBe(200);
    expect(await post(p.url, '/get-current-user', undefined, onDemand)).toMatchObject({ status: 498, text: 'Session expired' });

    const aged = sessionFor(p, 'esme');
    p.platform.clock.advance(p.platform.config.sessionTtlMs + 1);
    expect((await post(p.url, '/get-current-user', undefined, aged)).status).toBe(498);
    expect((await devJson(p.url, '/dev/expire-session', { sessionId: 'nope' })).status).toBe(404);
  });

  it('sets and clears the browser cookie on the same-origin routes', async () => {
    const session = sessionFor(p, 'felix');
    const set = await fetch(p.url + '/api/switch-session', { method: 'POST', body: JSON.stringify({ sessionId: session }) });
    expect(set.status).toBe(200);
    expect(set.headers.get('set-cookie')).toMatch(new RegExp(`^sessionId=${session}; Path=/`));
    const bad = await fetch(p.url + '/api/switch-session', { method: 'POST', body: JSON.stringify({ sessionId: 'forged' }) });
    expect(bad.status).toBe(401);
    const foreign = await fetch(p.url + '/api/switch-session', { method: 'POST', headers: { Origin: 'https://evil.test' }, body: JSON.stringify({ sessionId: session }) });
    expect(foreign.status).toBe(403);

    const out = await fetch(p.url + '/api/logout', { method: 'POST', headers: { Cookie: `sessionId=${session}` } });
    expect(out.headers.get('set-cookie')).toMatch(/^sessionId=; Path=\/; Max-Age=0/);
    expect((await post(p.url, '/get-current-user', undefined, session)).status).toBe(401);
  });
});

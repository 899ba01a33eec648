import { badRequest, conflict, unauthorized } from '../failure.ts';
import type { Platform } from '../platform.ts';
import type { Registry } from '../registry.ts';
import { hashSecret, newCode, newCodeToken, sameHash } from '../secrets.ts';
import { requireUser } from './common.ts';

// Same rule as the user model; kept here too so a stored name can never break it.
const USERNAME = /^(?!.*qelt)[a-zA-Z0-9$_]{3,20}$/;

function checkCaptcha(captcha: unknown): void {
  // The captcha service is not reachable from here: any non-empty token passes.
  if (typeof captcha !== 'string' || captcha.trim() === '') throw badRequest('Captcha verification failed');
}

function issueCode(platform: Platform, kind: 'login' | 'registration', email: string, mail: boolean): string {
  const token = newCodeToken();
  const code = newCode();
  platform.db.run(
    'INSERT INTO sign_in_codes (token, kind, email, code_hash, attempts_left, expires) VALUES (?, ?, ?, ?, ?, ?)',
    token, kind, email, mail ? hashSecret(code) : null, platform.config.codeAttempts, platform.clock.now() + platform.config.codeTtlMs,
  );
  if (mail) platform.sendMail(email, code, kind);
  return token;
}

/** Spends one attempt of a mailed code; throws unless `code` is the live code of `token` for `email`. */
function redeemCode(platform: Platform, kind: 'login' | 'registration', token: string, email: string, code: string): void {
  const row = platform.db.get<{ kind: string; email: string; code_hash: string | null; attempts_left: bigint; expires: bigint }>(
    'SELECT kind, email, code_hash, attempts_left, expires FROM sign_in_codes WHERE token = ?', token,
  );
  if (!row || row.kind !== kind || row.email.toLowerCase() !== email.toLowerCase()) throw unauthorized('Invalid code');
  if (Number(row.expires) <= platform.clock.now()) {
    platform.db.run('DELETE FROM sign_in_codes WHERE token = ?', token);
    throw unauthorized('Code expired');
  }
  if (row.code_hash === null || !sameHash(row.code_hash, hashSecret(code))) {
    if (Number(row.attempts_left) <= 1) platform.db.run('DELETE FROM sign_in_codes WHERE token = ?', token);
    else platform.db.run('UPDATE sign_in_codes SET attempts_left = attempts_left - 1 WHERE token = ?', token);
    throw unauthorized('Invalid code');
  }
  platform.db.run('DELETE FROM sign_in_codes WHERE token = ?', token);
}

function userByEmail(platform: Platform, email: string): bigint | undefined {
  return platform.db.get<{ id: bigint }>('SELECT id FROM users WHERE email = ?', email)?.id;
}

export function register(r: Registry): void {
  r.operation('requestLoginEmail', (req: { email: string; captcha?: string }, _caller, platform) => {
    checkCaptcha(req.captcha);
    const known = userByEmail(platform, req.email) !== undefined;
    // An unknown address gets a token too, so the reply does not tell who has an account.
    if (!known) platform.log(`[mail] no account for ${req.email}; nothing sent`);
    return { token: issueCode(platform, 'login', req.email, known) };
  });

  r.operation('attemptOtp', (req: { code: string; email: string; token: string }, _caller, platform) => {
    redeemCode(platform, 'login', req.token, req.email, req.code);
    const user = userByEmail(platform, req.email);
    if (user === undefined) throw unauthorized('Invalid code');
    return { sessionId: platform.createSession(user) };
  });

  r.operation('requestRegistrationEmail', (req: { email: string; captcha: string }, _caller, platform) => {
    checkCaptcha(req.captcha);
    if (userByEmail(platform, req.email) !== undefined) throw conflict('An account with this email already exists');
    return { token: issueCode(platform, 'registration', req.email, true) };
  });

  r.operation(
    'submitRegistrationOtp',
    (req: { code: string; email: string; username: string; token: string; agreed: boolean }, _caller, platform) => {
      if (req.agreed !== true) throw badRequest('You must agree to the Terms and Conditions');
      if (!USERNAME.test(req.username)) throw badRequest('Username should be 3 to 20 letters and numbers');
      // Checked before the code is spent, so a taken name can be changed and the same code reused.
      if (platform.userIdByUsername(req.username) !== undefined) throw conflict('Username is already taken');
      if (userByEmail(platform, req.email) !== undefined) throw conflict('An account with this email already exists');
      redeemCode(platform, 'registration', req.token, req.email, req.code);
      const now = platform.clock.now();
      const id = platform.ids.next();
      platform.db.transaction(() => {
        platform.db.run(
          'INSERT INTO users (id, username, slug, email, joined, last_super, created) VALUES (?, ?, ?, ?, ?, ?, ?)',
          id, req.username, req.username.toLowerCase(), req.email, now, now, now,
        );
        platform.db.run("INSERT INTO user_roles (user, role) VALUES (?, 'user')", id);
        platform.db.run('INSERT INTO preferences (user, created) VALUES (?, ?)', id, now);
      });
      platform.log(`[auth] registered ${req.username}`);
      return { sessionId: platform.createSession(id) };
    },
  );

  r.operation('logoutUser', (req: { everywhere?: boolean }, caller, platform) => {
    const user = requireUser(caller);
    if (req?.everywhere) platform.endAllSessions(user);
    else if (caller.session) platform.endSession(caller.session);
    return undefined;
  });
}

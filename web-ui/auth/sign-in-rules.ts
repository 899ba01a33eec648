// Field rules of the sign-in and registration forms.

// Usernames may not contain the product word in lower case; capitals pass the pattern.
export const USERNAME_PATTERN = /^(?!.*qelt)[a-zA-Z0-9$_]{3,20}$/;
const EMAIL_PATTERN = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;
const CODE_PATTERN = /^\d{7}$/;

export const isValidEmail = (email: string): boolean => EMAIL_PATTERN.test(email.trim());
export const isValidUsername = (username: string): boolean => USERNAME_PATTERN.test(username);
export const isValidCode = (code: string): boolean => CODE_PATTERN.test(code);

export type FieldState = 'empty' | 'invalid' | 'valid';
export function fieldState(value: string, valid: (value: string) => boolean): FieldState {
  if (!value) return 'empty';
  return valid(value) ? 'valid' : 'invalid';
}

/**
 * The state a field shows. An "invalid" hint waits until the user leaves the field (`touched`),
 * unless more typing can no longer make the value valid.
 */
export function shownFieldState(value: string, valid: (value: string) => boolean, touched: boolean, beyondRepair = false): FieldState {
  const state = fieldState(value, valid);
  return state === 'invalid' && !touched && !beyondRepair ? 'empty' : state;
}

/** Why a username is refused; the reserved word gets its own reason, the pattern alone hides it. */
export function usernameProblem(username: string): 'reserved' | 'format' | null {
  if (isValidUsername(username)) return null;
  return username.includes('qelt') ? 'reserved' : 'format';
}

/** No further typing can make the username valid. */
export const usernameBeyondRepair = (username: string): boolean =>
  username.includes('qelt') || username.length > 20 || /[^a-zA-Z0-9$_]/.test(username);

/** Phrase key of the login button: busy, then the "69" joke, then plain. */
export function loginButtonKey(code: string, busy: boolean): 'signInVerifying' | 'signInNice' | 'signInLogin' {
  if (busy) return 'signInVerifying';
  return code.includes('69') ? 'signInNice' : 'signInLogin';
}

/** The login button works for a complete code only, and not while a request runs. */
export const canVerify = (code: string, busy: boolean): boolean => isValidCode(code) && !busy;

/** The error text a failed sign-in call shows. */
export function errorText(err: unknown): string {
  if (err instanceof Error && err.message) return err.message;
  return typeof err === 'string' && err ? err : String(err);
}

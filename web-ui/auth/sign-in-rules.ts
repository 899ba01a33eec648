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

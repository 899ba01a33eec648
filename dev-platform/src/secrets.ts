import { createHash, randomBytes, randomInt, timingSafeEqual } from 'node:crypto';

/** Session ids and codes are kept only as hashes: a copied database file signs nobody in. */
export function hashSecret(secret: string): string {
  return createHash('sha256').update(secret).digest('base64url');
}

export function sameHash(a: string, b: string): boolean {
  const x = Buffer.from(a);
  const y = Buffer.from(b);
  return x.length === y.length && timingSafeEqual(x, y);
}

export function newSessionId(): string {
  return randomBytes(32).toString('base64url');
}

/** The sign-in reference handed back with a mailed code (at most 40 characters). */
export function newCodeToken(): string {
  return randomBytes(24).toString('base64url');
}

export function newCode(): string {
  return String(randomInt(0, 10_000_000)).padStart(7, '0');
}

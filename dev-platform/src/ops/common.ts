import type { Row } from '../db/database.ts';
import { notFound, unauthorized } from '../failure.ts';
import type { Platform } from '../platform.ts';
import type { Caller } from '../registry.ts';

export function requireUser(caller: Caller): bigint {
  if (caller.user === undefined) throw unauthorized();
  return caller.user;
}

export function userRow(platform: Platform, id: bigint): Row {
  const row = platform.db.get('SELECT * FROM users WHERE id = ?', id);
  if (!row) throw notFound('User not found');
  return row;
}

/** Accepts a 64-bit id as a big integer, a whole number or decimal text (dev routes speak JSON). */
export function toId(value: unknown): bigint | undefined {
  if (typeof value === 'bigint') return value;
  if (typeof value === 'number' && Number.isSafeInteger(value)) return BigInt(value);
  if (typeof value === 'string' && /^-?\d{1,20}$/.test(value)) return BigInt(value);
  return undefined;
}

export function imageUrl(platform: Platform, imageId: string, variant = 'avatar'): string {
  return `${platform.publicUrl}/img/${platform.config.imageAccount}/${imageId}/${variant}`;
}

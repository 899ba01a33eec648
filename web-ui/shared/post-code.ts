// Post codes: the Base58 text of a post id in the address /t/<code>.
import { decodeBase58, encodeBase58 } from './base58.ts';

const MAX_ID = (1n << 64n) - 1n;

export function postIdToCode(id: bigint): string {
  if (id < 0n || id > MAX_ID) throw new Error(`Post id out of range: ${id}`);
  return encodeBase58(id);
}

/** The post id of a code; throws "Invalid Base58 character: x" for a letter outside the alphabet. */
export function codeToPostId(code: string): bigint {
  if (code === '') throw new Error('Empty post code');
  const id = decodeBase58(code);
  if (id > MAX_ID) throw new Error(`Post code out of range: ${code}`);
  return id;
}

export function postPath(id: bigint): string {
  return `/t/${postIdToCode(id)}`;
}

// Post codes: 64-bit post ids written in Base58 (no 0, O, I or l).

export const BASE58_ALPHABET = '123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz';

export function decodeBase58(text: string): bigint {
  let value = 0n;
  for (const ch of text) {
    const digit = BASE58_ALPHABET.indexOf(ch);
    if (digit < 0) throw new Error(`Invalid Base58 character: ${ch}`);
    value = value * 58n + BigInt(digit);
  }
  return value;
}

export function encodeBase58(value: bigint): string {
  if (value < 0n) throw new Error('Base58 takes non-negative numbers');
  let out = '';
  do {
    out = BASE58_ALPHABET[Number(value % 58n)] + out;
    value /= 58n;
  } while (value > 0n);
  return out;
}

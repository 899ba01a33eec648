import { expect, it } from 'vitest';
import { decodeBase58, encodeBase58 } from './base58.ts';

it.each([['1', 0n], ['2', 1n], ['21', 58n], ['jpXCZedGfVQ', (1n << 64n) - 1n]])('%s decodes to %s and back', (text, value) => {
  expect(decodeBase58(text)).toBe(value);
  expect(encodeBase58(value)).toBe(text);
});

it.each(['0', 'O', 'I', 'l', '+'])('rejects %s', (ch) => expect(() => decodeBase58(`ab${ch}c`)).toThrow(`Invalid Base58 character: ${ch}`));

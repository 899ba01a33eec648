import { expect, it } from 'vitest';
import { codeToPostId, postIdToCode, postPath } from './post-code.ts';

function randomId(): bigint {
  const words = crypto.getRandomValues(new Uint32Array(2));
  return (BigInt(words[0]) << 32n) | BigInt(words[1]);
}

it.each([0n, 1n, 57n, 58n, (1n << 63n) - 1n, 1n << 63n, (1n << 64n) - 1n])('round-trips %s', (id) => {
  expect(codeToPostId(postIdToCode(id))).toBe(id);
});

it('round-trips a thousand random 64-bit ids without loss', () => {
  for (let i = 0; i < 1000; i++) {
    const id = randomId();
    expect(codeToPostId(postIdToCode(id)), String(id)).toBe(id);
  }
});

it('writes the known codes', () => {
  expect(postIdToCode(0n)).toBe('1');
  expect(postIdToCode((1n << 63n) - 1n)).toBe('NQm6nKp8qFC');
  expect(postPath(58n)).toBe('/t/21');
});

it.each([
  ['', 'Empty post code'],
  ['ab0c', 'Invalid Base58 character: 0'],
  ['Ol', 'Invalid Base58 character: O'],
  ['jpXCZedGfVR', 'Post code out of range: jpXCZedGfVR'],
])('rejects %j', (code, message) => expect(() => codeToPostId(code)).toThrow(message));

it.each([-1n, 1n << 64n])('refuses the id %s', (id) => expect(() => postIdToCode(id)).toThrow('Post id out of range'));

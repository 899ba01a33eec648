import { describe, expect, it } from 'vitest';
import { canVerify, fieldState, isValidEmail, isValidUsername, loginButtonKey } from './sign-in-rules.ts';

describe('login button', () => {
  it.each([
    ['1269000', false, 'signInNice', true],
    ['6900000', false, 'signInNice', true],
    ['1234567', false, 'signInLogin', true],
    ['126900', false, 'signInNice', false],
    ['123456', false, 'signInLogin', false],
    ['12a4567', false, 'signInLogin', false],
    ['1269000', true, 'signInVerifying', false],
  ])('code %s (busy %s) reads %s, enabled %s', (code, busy, key, enabled) => {
    expect(loginButtonKey(code, busy)).toBe(key);
    expect(canVerify(code, busy)).toBe(enabled);
  });
});

describe('username', () => {
  it.each([
    ['ab', false],
    ['abc', true],
    ['a'.repeat(20), true],
    ['a'.repeat(21), false],
    ['rich$_kid', true],
    ['has space', false],
    ['myqeltname', false],
    ['qelt', false],
    ['MyQELTname', true],
    ['QELT', true],
  ])('%s is valid: %s', (name, valid) => {
    expect(isValidUsername(name)).toBe(valid);
  });
});

it.each([
  ['', 'empty'],
  ['someone', 'invalid'],
  ['someone@example', 'invalid'],
  ['someone@example.com', 'valid'],
])('e-mail %j is %s', (email, state) => {
  expect(fieldState(email, isValidEmail)).toBe(state);
});

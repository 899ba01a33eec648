import { describe, expect, it } from 'vitest';
import { canVerify, fieldState, isValidEmail, isValidUsername, loginButtonKey, shownFieldState, usernameBeyondRepair, usernameProblem } from './sign-in-rules.ts';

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

describe('what a field shows while typing', () => {
  it.each([
    ['a half-typed address before leaving the field', 'ada@', false, false, 'empty'],
    ['the same address after leaving it', 'ada@', true, false, 'invalid'],
    ['a valid address at once', 'ada@example.com', false, false, 'valid'],
    ['a value no typing can fix', 'ada@', false, true, 'invalid'],
    ['nothing typed, even after leaving', '', true, false, 'empty'],
  ])('%s', (_, value, touched, beyondRepair, want) => {
    expect(shownFieldState(value, isValidEmail, touched, beyondRepair)).toBe(want);
  });

  it.each([
    ['myqeltname', 'reserved', true],
    ['ab', 'format', false],
    ['has space', 'format', true],
    ['a'.repeat(21), 'format', true],
    ['MyQELTname', null, false],
  ])('username %s: problem %s, beyond repair %s', (username, problem, beyond) => {
    expect(usernameProblem(username)).toBe(problem);
    expect(usernameBeyondRepair(username)).toBe(beyond);
  });
});

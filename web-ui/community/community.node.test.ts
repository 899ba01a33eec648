import { describe, expect, it } from 'vitest';
import type { Group } from '../foundation/operations.ts';
import {
  CHAT_NAME, fieldLabel, fieldValid, findGroup, formatPrice, GROUP_NAME, GROUP_SLUG, groupInitials, orderByMembers, profileTarget,
  saleDiscount,
} from './community.ts';

const group = (id: bigint, slug: string, members?: bigint): Group => ({ id, slug, name: slug, members }) as Group;

describe('field checks', () => {
  it.each([
    ['a two-letter slug', GROUP_SLUG, 'ab', false],
    ['a slug with hyphens', GROUP_SLUG, 'pixel-art', false],
    ['nine letters and one underscore', GROUP_SLUG, 'pixel_arts', true],
    ['a 21-character slug', GROUP_SLUG, 'a'.repeat(21), false],
    ['a name of nine characters', GROUP_NAME, 'Night Owl', true],
    ['a name of 30 characters', GROUP_NAME, 'x'.repeat(30), true],
    ['a name of 31 characters', GROUP_NAME, 'x'.repeat(31), false],
    // Counted in UTF-16 units, as the platform counts: 16 emoji are 32 units.
    ['three emoji', GROUP_NAME, '🦉🦉🦉', true],
    ['sixteen emoji', GROUP_NAME, '🦉'.repeat(16), false],
    ['a right-to-left name', GROUP_NAME, 'مجموعة', true],
    ['a chat name with a slash', CHAT_NAME, 'a/b', false],
    ['letters, digits, spaces, underscores and hyphens', CHAT_NAME, 'Game night_2 - late', true],
    ['an empty chat name', CHAT_NAME, '', false],
  ])('%s', (_what, schema, value, want) => {
    expect(fieldValid(value, schema)).toBe(want);
  });

  it('labels a field by its state, falling back to the empty text', () => {
    const texts = { empty: 'Group slug', valid: 'Nice slug!', invalid: 'Invalid slug' };
    expect(fieldLabel('', false, texts)).toBe('Group slug');
    expect(fieldLabel('ab', false, texts)).toBe('Invalid slug');
    expect(fieldLabel('abc', true, texts)).toBe('Nice slug!');
    expect(fieldLabel('ab', false, { empty: 'Name' })).toBe('Name');
  });
});

describe('groups', () => {
  it('orders by members, largest first, a missing count as 0 and ties as received', () => {
    const groups = [group(1n, 'a', 5n), group(2n, 'b', 120n), group(3n, 'c'), group(4n, 'd', 40n), group(5n, 'e', 5n)];
    expect(orderByMembers(groups)).toEqual([2n, 4n, 1n, 5n, 3n]);
  });

  it('finds a group by slug first, else by decimal id', () => {
    const groups = [group(123n, 'owls'), group(7n, '123')];
    expect(findGroup(groups, '123')?.id).toBe(123n);
    expect(findGroup([group(123n, 'owls')], '123')?.slug).toBe('owls');
    expect(findGroup(groups, 'nope')).toBeUndefined();
  });

  it('shows two characters of the name, or ?? for an unknown group', () => {
    expect(groupInitials({ name: '👩‍👩‍👧Night' })).toBe('👩‍👩‍👧N');
    expect(groupInitials(undefined)).toBe('??');
  });
});

describe('profile target', () => {
  it.each([
    ['', { me: true }],
    ['#', { me: true }],
    ['#me', { me: true }],
    ['#42', { me: false, id: 42n }],
    ['#18446744073709551615', { me: false, id: 18446744073709551615n }],
    ['#4x2', null],
    ['#-1', null],
  ])('%s', (hash, want) => {
    expect(profileTarget(hash)).toEqual(want);
  });
});

describe('shop', () => {
  it('formats prices in the locale\'s currency format', () => {
    expect(formatPrice(799, 'USD', 'en-US')).toBe('$7.99');
    expect(formatPrice(499900, 'EUR', 'de-DE')).toBe('4.999,00\u00a0€');
    expect(formatPrice(100, 'XYZ1', 'en-US')).toBe('1.00 XYZ1');
  });

  it('tells the discount only when the sale price is lower', () => {
    expect(saleDiscount(999, 799)).toBe(20);
    expect(saleDiscount(999, undefined)).toBeUndefined();
    expect(saleDiscount(999, 999)).toBeUndefined();
  });
});

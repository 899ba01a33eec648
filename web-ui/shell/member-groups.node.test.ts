import { expect, it } from 'vitest';
import { memberGroupIds } from './member-groups.ts';

it('lists joined groups after the loaded ones and drops those left', () => {
  const keys = ['1~10', '1~30', '2~20', '1~40'];
  expect(memberGroupIds([10n, 20n, 30n], keys, 1n)).toEqual([10n, 30n, 40n]);
  expect(memberGroupIds([10n], keys, undefined)).toEqual([]);
});

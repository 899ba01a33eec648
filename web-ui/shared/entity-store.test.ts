import { render } from '@testing-library/svelte';
import { expect, it } from 'vitest';
import { deletedUser, EntityStore } from './entity-store.svelte.ts';
import Probe from './EntityStoreProbe.test.svelte';

it('starts with the deleted-account placeholder under -2', () => {
  expect(new EntityStore().users.get(-2n)).toEqual(deletedUser());
  expect(deletedUser()).toMatchObject({ type: 'system', username: 'deleted', name: '[deleted]', chatColor: 'FFFFFF', staff: true, points: 0n });
});

it('tells a component without a root store where to create it', () => {
  expect(() => render(Probe)).toThrow('Store context not found. Make sure to call createStoreContext() in the root layout.');
});

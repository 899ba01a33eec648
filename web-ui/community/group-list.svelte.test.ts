import { fireEvent, render, screen, waitFor } from '@testing-library/svelte';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { Group, User } from '../foundation/operations.ts';
import Harness from './GroupListHarness.test.svelte';

const api = vi.hoisted(() => ({ joinGroup: vi.fn(), leaveGroup: vi.fn() }));
vi.mock('../foundation/api-client.ts', async (original) => ({ ...(await original<object>()), apiClient: api }));

const when = new Date(0);
const ann = { id: 1n, username: 'ann' } as User;
const group = (id: bigint, name: string, owner: bigint): Group => ({ id, slug: name.toLowerCase(), name, owner, creator: owner, members: 3n, private: false, created: when }) as Group;
const owned = group(10n, 'Mine', 1n);
const joined = group(20n, 'Joined', 2n);
const other = group(30n, 'Other', 2n);

beforeEach(() => {
  api.joinGroup.mockReset();
  api.leaveGroup.mockReset();
});

describe('group rows', () => {
  it.each([
    ['the owner', ann, owned, [], ['Manage'], ['Join', 'Leave']],
    ['a member', ann, joined, [20n], ['Leave'], ['Join', 'Manage']],
    ['anyone else', ann, other, [], ['Join'], ['Leave', 'Manage']],
    ['a visitor', undefined, other, [], [], ['Join', 'Leave', 'Manage']],
  ] as const)('offer %s the right actions', (_who, me, shown, memberOf, want, not) => {
    render(Harness, { me, groups: [shown], memberOf: [...memberOf], navigate: vi.fn() });
    for (const text of want) expect(screen.getByText(text)).toBeTruthy();
    for (const text of not) expect(screen.queryByText(text)).toBeNull();
  });

  it('joins, and keeps the membership when leaving is refused', async () => {
    api.joinGroup.mockResolvedValue({ group: 30n, user: 1n, permissions: ['read', 'write'] });
    api.leaveGroup.mockRejectedValue(new Error('refused'));
    vi.spyOn(console, 'error').mockImplementation(() => {});
    render(Harness, { me: ann, groups: [other], navigate: vi.fn() });
    await fireEvent.click(screen.getByText('Join'));
    await waitFor(() => expect(screen.getByText('Leave')).toBeTruthy());
    expect(api.joinGroup).toHaveBeenCalledWith(30n);
    await fireEvent.click(screen.getByText('Leave'));
    await waitFor(() => expect(api.leaveGroup).toHaveBeenCalledWith(30n));
    await waitFor(() => expect(screen.getByText('Leave')).toBeTruthy());
  });

  it('opens a group by its name in the app', async () => {
    const navigate = vi.fn();
    render(Harness, { me: ann, groups: [joined], memberOf: [20n], navigate });
    await fireEvent.click(screen.getByText('Joined'));
    expect(navigate).toHaveBeenCalledWith('/g/joined');
  });

  it('shows the empty text when no group is known', () => {
    render(Harness, { me: ann, groups: [], navigate: vi.fn() });
    expect(screen.getByText('none here')).toBeTruthy();
  });
});

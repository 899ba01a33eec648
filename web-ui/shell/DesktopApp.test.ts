import { render, screen } from '@testing-library/svelte';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { setNativeAdapter, type NativeAdapter } from '../foundation/native-adapter.ts';
import type { Group, User } from '../foundation/operations.ts';
import { authStore, useAuthStore, type AuthStoreLike } from './auth-seam.ts';
import DesktopApp from './DesktopApp.svelte';
import { navigation } from './navigation.svelte.ts';

const api = vi.hoisted(() => ({ listGroupsImIn: vi.fn(async (): Promise<{ groups: unknown[] }> => ({ groups: [] })) }));
vi.mock('../foundation/api-client.ts', () => ({ apiClient: api }));

beforeEach(() => localStorage.clear());
afterEach(() => vi.restoreAllMocks());

it('mounts on the stored path and follows deep links without storing them', async () => {
  const log = vi.spyOn(console, 'log').mockImplementation(() => {});
  let deliver: (url: string) => void = () => {};
  const adapter = {
    onDeepLink: vi.fn(async (callback: (url: string) => void) => {
      deliver = callback;
      return () => {};
    }),
    onUpdateAvailable: () => () => {},
    onUpdateDownloaded: () => () => {},
  } as unknown as NativeAdapter;
  setNativeAdapter(adapter);
  navigation.navigate('/shop');
  render(DesktopApp);
  expect(log).toHaveBeenCalledWith('App mounted successfully');
  expect(await screen.findByRole('heading', { name: 'Shop' })).toBeInTheDocument();
  await vi.waitFor(() => expect(adapter.onDeepLink).toHaveBeenCalled());
  deliver('qelt://open/messages/42');
  expect(await screen.findByRole('heading', { name: 'Messages' })).toBeInTheDocument();
  expect(navigation.path).toBe('/messages/42');
  expect(localStorage.getItem('currentPath')).toBe('/shop');
  deliver('qelt://open');
  expect(navigation.path).toBe('/messages/42');
});

it('shows nothing for a post code outside Base58, without crashing', async () => {
  vi.spyOn(console, 'log').mockImplementation(() => {});
  const error = vi.spyOn(console, 'error').mockImplementation(() => {});
  navigation.navigate('/t/0OIl');
  const { container } = render(DesktopApp);
  await vi.waitFor(() => expect(error).toHaveBeenCalledWith('Failed to open post:', 'Invalid Base58 character: 0'));
  await vi.waitFor(() => expect(container.querySelector('.main-content')?.children).toHaveLength(0));
});

it('reloads the sidebar and the signed-in data for a user who arrives without a page load', async () => {
  vi.spyOn(console, 'log').mockImplementation(() => {});
  setNativeAdapter(undefined as unknown as NativeAdapter);
  const person = (id: bigint, username: string) => ({ id, username, name: username, points: 0n }) as User;
  const group = (id: bigint, name: string) => ({ id, name, slug: name.toLowerCase() }) as Group;
  const groupsOf: Record<string, Group[]> = { ann: [group(1n, 'Annex')], cleo: [group(2n, 'Pixels')] };
  let watcher: (user: User | null) => void = () => {};
  const auth: AuthStoreLike = {
    user: person(10n, 'ann'),
    loading: false,
    initialize: async () => {},
    logout: async () => {},
    onUserChange: (callback) => ((watcher = callback), () => {}),
  };
  api.listGroupsImIn.mockImplementation(async () => ({ groups: groupsOf[auth.user?.username ?? ''] ?? [] }));
  const signedOut = authStore();
  useAuthStore(auth);
  try {
    const { container } = render(DesktopApp);
    const shown = () => [...container.querySelectorAll('.nav-item.group')].map((b) => b.querySelector('.nav-label')?.textContent);
    await vi.waitFor(() => expect(shown()).toEqual(['Annex']));

    // "Add Account": nobody is signed in until the sign-in view finishes.
    (auth as { user: User | null }).user = null;
    watcher(null);
    await vi.waitFor(() => expect(shown()).toEqual([]));
    (auth as { user: User | null }).user = person(30n, 'cleo');
    watcher(auth.user);
    await vi.waitFor(() => expect(shown()).toEqual(['Pixels']));
    expect(container.querySelector('.user-button small')?.textContent).toBe('@cleo');
  } finally {
    useAuthStore(signedOut);
  }
});

it("shows the signed-in user's favourite badges from sign-in in the profile popover", async () => {
  vi.spyOn(console, 'log').mockImplementation(() => {});
  setNativeAdapter(undefined as unknown as NativeAdapter);
  const badge = (id: bigint, name: string) => ({ id, name, icon: `/img/${name}.png`, description: `${name} badge`, created: new Date(0) });
  const auth: AuthStoreLike = {
    user: { id: 10n, username: 'ann', name: 'Ann', points: 0n, favoriteBadges: [5n, 9n] } as User,
    // 9 is a favourite the reply did not carry: it is left out rather than shown empty.
    badges: [badge(5n, 'Pioneer'), badge(6n, 'Other')],
    loading: false,
    initialize: async () => {},
    logout: async () => {},
    onUserChange: () => () => {},
  };
  const signedOut = authStore();
  useAuthStore(auth);
  try {
    const { container } = render(DesktopApp);
    await vi.waitFor(() => expect(container.querySelector('.user-button')).not.toBeNull());
    container.querySelector<HTMLButtonElement>('.user-button')?.click();
    expect(await screen.findByRole('button', { name: 'View Pioneer badge details' })).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: /View Other badge/ })).toBeNull();
  } finally {
    useAuthStore(signedOut);
  }
});

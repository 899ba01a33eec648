import { render, screen } from '@testing-library/svelte';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { setNativeAdapter, type NativeAdapter } from '../foundation/native-adapter.ts';
import DesktopApp from './DesktopApp.svelte';
import { navigation } from './navigation.svelte.ts';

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

import type { Component } from 'svelte';
import { expect, it, vi } from 'vitest';
import { loadView, registerView, viewFor, type LazyView, type ViewProps } from './views.ts';

const Page = (() => {}) as unknown as Component<ViewProps>;

it('loads a lazy view once and then hands out the component itself', async () => {
  const load = vi.fn(async () => ({ default: Page }));
  const off = registerView('shop', { load });
  const first = viewFor('shop');
  expect(first).toBeInstanceOf(Promise);
  expect(viewFor('shop')).toBe(first);
  await expect(first).resolves.toBe(Page);
  expect(viewFor('shop')).toBe(Page);
  expect(load).toHaveBeenCalledTimes(1);
  off();
  expect(viewFor('shop')).toBeUndefined();
});

it('logs a failed load and tries again on the next visit', async () => {
  const error = vi.spyOn(console, 'error').mockImplementation(() => {});
  const load = vi.fn().mockRejectedValueOnce(new Error('offline')).mockResolvedValueOnce({ default: Page });
  const entry: LazyView = { load };
  await expect(loadView(entry)).rejects.toThrow('offline');
  expect(error).toHaveBeenCalledWith('Failed to load view:', expect.any(Error));
  await expect(loadView(entry)).resolves.toBe(Page);
  error.mockRestore();
});

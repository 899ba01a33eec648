import { render } from '@testing-library/svelte';
import { afterEach, expect, it, vi } from 'vitest';
import App from './App.svelte';

afterEach(() => vi.restoreAllMocks());

it('announces that it mounted', () => {
  const log = vi.spyOn(console, 'log').mockImplementation(() => {});
  render(App);
  expect(log).toHaveBeenCalledWith('App mounted successfully');
});

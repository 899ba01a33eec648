import { fireEvent, render, screen } from '@testing-library/svelte';
import { expect, it, vi } from 'vitest';
import type { ToastData } from './overlay-toasts.svelte.ts';
import ToastOverlay from './ToastOverlay.svelte';

it('shows the avatar or the initial, the name and the cut text; × removes, a click opens the chat and hides', async () => {
  let deliver: (toast: ToastData) => void = () => {};
  const hide = vi.fn();
  const open = vi.fn();
  const { container } = render(ToastOverlay, { listen: async (handler: (toast: ToastData) => void) => ((deliver = handler), () => {}), hide, open });
  await vi.waitFor(() => expect(deliver).not.toBeNull());
  deliver({ id: '5-1', sender_name: 'ann', sender_avatar: null, content: `<b>${'y'.repeat(120)}</b>`, chat_id: '5' });
  deliver({ id: '5-2', sender_name: 'bob', sender_avatar: 'https://img/bob', content: 'hey', chat_id: '5' });
  await vi.waitFor(() => expect(container.querySelectorAll('.toast-item')).toHaveLength(2));
  expect(container.querySelector('.initial')?.textContent).toBe('A');
  expect(screen.getByText('y'.repeat(100))).toBeInTheDocument();
  expect(screen.getByAltText('bob')).toHaveAttribute('src', 'https://img/bob');

  await fireEvent.click(screen.getAllByLabelText('Dismiss')[0]);
  expect(container.querySelectorAll('.toast-item')).toHaveLength(1);
  expect(hide).not.toHaveBeenCalled();
  expect(open).not.toHaveBeenCalled();
  await fireEvent.keyDown(container.querySelector('.toast-item')!, { key: 'Enter' });
  expect(open).toHaveBeenCalledExactlyOnceWith('5');
  expect(hide).toHaveBeenCalledTimes(1);
});

it('a click opens that toast\'s chat and clears only its cards', async () => {
  let deliver: (toast: ToastData) => void = () => {};
  const open = vi.fn();
  const { container } = render(ToastOverlay, { listen: async (handler: (toast: ToastData) => void) => ((deliver = handler), () => {}), hide: vi.fn(), open });
  await vi.waitFor(() => expect(deliver).not.toBeNull());
  for (const [id, chat] of [['5-1', '5'], ['6-2', '6'], ['5-3', '5']]) deliver({ id, sender_name: 'ann', sender_avatar: null, content: id, chat_id: chat });
  await vi.waitFor(() => expect(container.querySelectorAll('.toast-item')).toHaveLength(3));
  await fireEvent.click(screen.getByText('5-3'));
  expect(open).toHaveBeenCalledExactlyOnceWith('5');
  expect([...container.querySelectorAll('.content')].map((node) => node.textContent)).toEqual(['6-2']);
});

it('wears the main window\'s theme: read at start, on a storage event and again for each new card', async () => {
  localStorage.setItem('theme', 'nord');
  localStorage.setItem('mode', 'light');
  let deliver: (toast: ToastData) => void = () => {};
  render(ToastOverlay, { listen: async (handler: (toast: ToastData) => void) => ((deliver = handler), () => {}), hide: vi.fn(), open: vi.fn() });
  const look = () => [document.documentElement.dataset.theme, document.documentElement.dataset.mode];
  expect(look()).toEqual(['nord', 'light']);

  // Picked in the main window: a dark-only theme draws dark though "light" stays stored.
  localStorage.setItem('theme', 'goth');
  window.dispatchEvent(new StorageEvent('storage', { key: 'theme' }));
  expect(look()).toEqual(['goth', 'dark']);

  // A storage event missed while hidden: the next card reads the settings again.
  localStorage.setItem('theme', 'winter');
  await vi.waitFor(() => expect(deliver).not.toBeNull());
  deliver({ id: '5-1', sender_name: 'ann', sender_avatar: null, content: 'hi', chat_id: '5' });
  expect(look()).toEqual(['winter', 'light']);
  localStorage.clear();
});

import { render, screen } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { navigation } from '../shell/navigation.svelte.ts';
import AppToastStack from './AppToastStack.svelte';
import { AppToastList, appToasts } from './app-toasts.svelte.ts';

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  appToasts.clear();
  vi.useRealTimers();
});

describe('AppToastList', () => {
  it('numbers toasts from a counter and fills in the defaults', () => {
    const list = new AppToastList();
    expect(list.add({ text: 'Failed to follow', type: 'error' })).toBe(1);
    expect(list.add({ text: 'Saved', type: 'success', duration: 1_000 })).toBe(2);
    expect(list.add({ text: 'Hi' })).toBe(3);
    expect(list.items).toEqual([
      { id: 1, type: 'error', text: 'Failed to follow', duration: 5_000 },
      { id: 2, type: 'success', text: 'Saved', duration: 1_000 },
      { id: 3, type: 'info', text: 'Hi', duration: 5_000 },
    ]);
  });

  it.each([
    // duration, still there just before it, gone after it
    [undefined, 4_999, 5_000],
    [1_500, 1_499, 1_500],
    [-1, 4_999, 5_000],
    [Number.NaN, 4_999, 5_000],
  ])('removes a toast of duration %s when its time has passed', (duration, before, after) => {
    const list = new AppToastList();
    list.add({ text: 'x', duration });
    vi.advanceTimersByTime(before);
    expect(list.items).toHaveLength(1);
    vi.advanceTimersByTime(after - before);
    expect(list.items).toHaveLength(0);
  });

  it('keeps a toast of duration 0 until it is dismissed, and keeps more than five', () => {
    const list = new AppToastList();
    const kept = list.add({ text: 'stays', duration: 0 });
    for (let i = 0; i < 6; i++) list.add({ text: `n${i}` });
    expect(list.items).toHaveLength(7);
    vi.advanceTimersByTime(60_000);
    expect(list.items.map((toast) => toast.text)).toEqual(['stays']);
    list.dismiss(kept);
    expect(list.items).toEqual([]);
  });

  it('holds a paused toast and gives it its full time again when resumed', () => {
    const list = new AppToastList();
    const id = list.add({ text: 'x', duration: 1_000 });
    vi.advanceTimersByTime(900);
    list.pause(id);
    vi.advanceTimersByTime(10_000);
    expect(list.items).toHaveLength(1);
    list.resume(id);
    list.resume(id);
    vi.advanceTimersByTime(999);
    expect(list.items).toHaveLength(1);
    vi.advanceTimersByTime(1);
    expect(list.items).toHaveLength(0);
  });
});

describe('AppToastStack', () => {
  it('shows toasts in a polite live region with their type read out, and dismisses by button and Escape', async () => {
    const user = userEvent.setup({ advanceTimers: (ms) => vi.advanceTimersByTime(ms) });
    render(AppToastStack);
    const region = screen.getByRole('region', { name: 'Messages' });
    expect(region.querySelector('[aria-live="polite"]')).not.toBeNull();
    appToasts.add({ text: 'Failed to follow', type: 'error' });
    appToasts.add({ text: 'Copied', type: 'success' });
    const items = await screen.findAllByRole('listitem');
    expect(items.map((item) => item.textContent?.replace(/\s+/g, ' ').trim())).toEqual(['Error Failed to follow ×', 'Success Copied ×']);
    await user.click(screen.getAllByRole('button', { name: 'Dismiss' })[0]);
    expect(screen.getAllByRole('listitem')).toHaveLength(1);
    screen.getByRole('button', { name: 'Dismiss' }).focus();
    await user.keyboard('{Escape}');
    expect(screen.queryAllByRole('listitem')).toHaveLength(0);
  });

  it('keeps a toast while the focus is in it, and lets it expire after the focus leaves', async () => {
    const user = userEvent.setup({ advanceTimers: (ms) => vi.advanceTimersByTime(ms) });
    render(AppToastStack);
    appToasts.add({ text: 'Failed to follow', type: 'error' });
    await user.tab();
    expect(screen.getByRole('button', { name: 'Dismiss' })).toHaveFocus();
    vi.advanceTimersByTime(20_000);
    expect(screen.getAllByRole('listitem')).toHaveLength(1);
    screen.getByRole('button', { name: 'Dismiss' }).blur();
    vi.advanceTimersByTime(5_000);
    await vi.waitFor(() => expect(screen.queryAllByRole('listitem')).toHaveLength(0));
  });

  it('opens an in-app link of a notification toast and lets web links leave in a new window', async () => {
    const user = userEvent.setup({ advanceTimers: (ms) => vi.advanceTimersByTime(ms) });
    const navigate = vi.spyOn(navigation, 'navigate').mockImplementation(() => {});
    render(AppToastStack);
    appToasts.add({ text: 'New follower', type: 'notification', link: '/profile#7', icon: '/img/a.png' });
    appToasts.add({ text: 'Release notes', type: 'notification', link: 'https://qelt.gg/notes' });
    appToasts.add({ text: 'Odd link', type: 'notification', link: 'javascript:alert(1)' });
    await user.click(await screen.findByRole('button', { name: 'New follower' }));
    expect(navigate).toHaveBeenCalledWith('/profile#7');
    expect(screen.getByRole('link', { name: 'Release notes' })).toHaveAttribute('target', '_blank');
    expect(screen.queryByRole('link', { name: 'Odd link' })).toBeNull();
    expect(screen.getByText('Odd link').tagName).toBe('P');
    navigate.mockRestore();
  });
});

import { fireEvent, render, screen } from '@testing-library/svelte';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { User } from '../foundation/operations.ts';
import { appEventBus } from '../shared/event-bus.ts';
import { authStore, useAuthStore, type AccountListLike } from './auth-seam.ts';
import Harness from './ProfilePopoverHarness.test.svelte';

const when = new Date(0);
const user: User = {
  id: 7n, type: 'user', username: 'ada', slug: 'ada', name: 'Ada', points: 12_345n, postCount: 0n, groupLimit: 0, live: false, staff: false,
  nameColor: 'ff0000', nameColor2: '0000ff', nameEffect: 'glow', joined: when, lastSuper: when, created: when,
};

it('opens at the anchor with the level section, navigates in-app and closes on Escape or a second click', async () => {
  const navigate = vi.fn();
  render(Harness, { user, navigate });
  const anchor = document.getElementById('anchor')!;
  appEventBus.emit('showProfilePopover', { anchor, userId: -1n });
  // 12 345 points is level 15 or so; the texts come from the phrase table with markers filled in.
  expect(await screen.findByText('12.3k points')).toBeInTheDocument();
  expect(screen.getByText(/^Level \d+$/)).toBeInTheDocument();
  expect(screen.getByText(/to go$/)).toBeInTheDocument();
  const name = screen.getByText('Ada');
  expect(name).toHaveClass('name-glow');
  expect(name.getAttribute('style')).toContain('linear-gradient(to right, #ff0000, #0000ff)');

  await fireEvent.click(screen.getByRole('button', { name: 'Settings' }));
  expect(navigate).toHaveBeenCalledWith('/settings');
  expect(screen.queryByText('12.3k points')).toBeNull();

  appEventBus.emit('showProfilePopover', { anchor, userId: -1n });
  await screen.findByText('12.3k points');
  await fireEvent.keyDown(window, { key: 'Escape' });
  expect(screen.queryByText('12.3k points')).toBeNull();

  appEventBus.emit('showProfilePopover', { anchor, userId: -1n });
  await screen.findByText('12.3k points');
  appEventBus.emit('showProfilePopover', { anchor, userId: -1n });
  await vi.waitFor(() => expect(screen.queryByText('12.3k points')).toBeNull());
});

it('shows nothing for an unknown user', async () => {
  render(Harness, { user, navigate: vi.fn() });
  appEventBus.emit('showProfilePopover', { anchor: document.getElementById('anchor')!, userId: 99n });
  await new Promise((r) => setTimeout(r, 20));
  expect(screen.queryByRole('dialog')).toBeNull();
});

describe('account section', () => {
  const account = (userId: string, username: string) => ({ userId, username, sessionId: `s-${userId}`, lastActive: 0 });
  afterEach(() => useAuthStore(authStore()));

  it.each([
    ['one account', [account('7', 'ada')], []],
    ['two accounts', [account('7', 'ada'), account('8', 'bo')], ['ada', 'bo']],
  ])('with %s offers Add Account and lists only accounts to switch between', async (_what, accounts, rows) => {
    const list: AccountListLike = { accounts, activeAccountId: '7', load: vi.fn(async () => {}), switchTo: vi.fn(async () => null), addAccount: vi.fn() };
    useAuthStore(authStore(), list);
    render(Harness, { user, navigate: vi.fn() });
    appEventBus.emit('showProfilePopover', { anchor: document.getElementById('anchor')!, userId: -1n });
    const add = await screen.findByRole('button', { name: 'Add Account' });
    expect([...document.querySelectorAll('.profile-popover .account')].map((b) => b.firstElementChild?.textContent)).toEqual(rows);

    await fireEvent.click(add);
    expect(list.addAccount).toHaveBeenCalledOnce();
    // The sign-in view takes over: the popover closes.
    expect(screen.queryByRole('dialog')).toBeNull();
  });
});

import { fireEvent, render } from '@testing-library/svelte';
import { afterEach, expect, it, vi } from 'vitest';
import RelativeTime from './RelativeTime.svelte';

afterEach(() => vi.useRealTimers());

it('shows the age with the moment as datetime and the full date as tooltip, and moves on with the clock', async () => {
  vi.useFakeTimers({ now: new Date('2026-03-01T12:00:00Z') });
  const { container } = render(RelativeTime, { time: new Date('2026-03-01T11:59:30Z') });
  const time = container.querySelector('time');
  expect(time).toHaveTextContent('30s');
  expect(time).toHaveAttribute('datetime', '2026-03-01T11:59:30.000Z');
  // The tooltip is written when the pointer first comes to the time.
  expect(time).not.toHaveAttribute('title');
  await fireEvent.pointerEnter(time!);
  expect(time?.getAttribute('title')).toMatch(/2026/);
  await vi.advanceTimersByTimeAsync(30_000);
  expect(time).toHaveTextContent('1m');
});

it.each([[undefined], [null], [new Date(Number.NaN)]])('keeps a blank space of the same style for %s', (time) => {
  const { container } = render(RelativeTime, { time });
  expect(container.querySelector('time')).toBeNull();
  expect(container.querySelector('.relative-time')?.textContent).toBe('\u00a0');
});

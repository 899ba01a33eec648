import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ToastList } from '../notifications/toast-list.svelte.ts';
import { OverlayToasts, type ToastData } from './overlay-toasts.svelte.ts';

const toast = (n: number): ToastData => ({ id: `5-${n}`, sender_name: 'ann', sender_avatar: null, content: `m${n}`, chat_id: '5' });

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('toast list', () => {
  it('keeps the five newest and expires each 5 000 ms after it came', () => {
    const list = new ToastList<ToastData>();
    for (let n = 1; n <= 6; n++) list.add(toast(n));
    expect(list.items.map((t) => t.id)).toEqual(['5-2', '5-3', '5-4', '5-5', '5-6']);
    vi.advanceTimersByTime(4_999);
    expect(list.items).toHaveLength(5);
    list.add(toast(7));
    vi.advanceTimersByTime(1);
    expect(list.items.map((t) => t.id)).toEqual(['5-7']);
    vi.advanceTimersByTime(5_000);
    expect(list.items).toEqual([]);
  });

  it('dismisses at once and by chat', () => {
    const list = new ToastList<ToastData & { chat?: number }>();
    list.add(toast(1));
    list.add({ ...toast(2), id: '6-2', chat: 6 });
    list.add(toast(3));
    list.dismiss('5-1');
    expect(list.items.map((t) => t.id)).toEqual(['6-2', '5-3']);
    list.removeWhere((t) => t.id.startsWith('5-'));
    expect(list.items.map((t) => t.id)).toEqual(['6-2']);
  });
});

describe('overlay', () => {
  it('hides 500 ms after its last toast expired, not earlier', () => {
    const hide = vi.fn();
    const overlay = new OverlayToasts(hide);
    overlay.add(toast(1));
    vi.advanceTimersByTime(5_000 + 499);
    expect(hide).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(hide).toHaveBeenCalledTimes(1);
  });

  it('stays open when a toast arrives during the hide check', () => {
    const hide = vi.fn();
    const overlay = new OverlayToasts(hide);
    overlay.add(toast(1));
    vi.advanceTimersByTime(5_200);
    overlay.add(toast(2));
    vi.advanceTimersByTime(300);
    expect(hide).not.toHaveBeenCalled();
    // The second toast expires at 10 200 ms; its own check hides at 10 700 ms.
    vi.advanceTimersByTime(5_199);
    expect(hide).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(hide).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['no card came', [], 1],
    ['a card came meanwhile', [300], 0],
  ])('once listening, hides 500 ms later when %s', (_what, arrivals, hides) => {
    const hide = vi.fn();
    const overlay = new OverlayToasts(hide);
    overlay.listening();
    for (const at of arrivals) {
      vi.advanceTimersByTime(at);
      overlay.add(toast(1));
    }
    vi.advanceTimersByTime(500 - arrivals.reduce((a, b) => a + b, 0));
    expect(hide).toHaveBeenCalledTimes(hides);
  });

  it('shows a toast that arrives twice once', () => {
    const overlay = new OverlayToasts(vi.fn());
    overlay.add(toast(1));
    overlay.add(toast(1));
    expect(overlay.items.map((t) => t.id)).toEqual(['5-1']);
  });

  it('a newer hide check replaces the older one', () => {
    const hide = vi.fn();
    const overlay = new OverlayToasts(hide);
    overlay.add(toast(1));
    overlay.dismiss('5-1');
    vi.advanceTimersByTime(300);
    overlay.add(toast(2));
    overlay.dismiss('5-2');
    vi.advanceTimersByTime(300);
    expect(hide).not.toHaveBeenCalled();
    vi.advanceTimersByTime(200);
    expect(hide).toHaveBeenCalledTimes(1);
  });
});

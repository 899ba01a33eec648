// A short stack of toasts that expire on their own: the in-app message toasts, the overlay
// page's cards and the app toast list share this shape.

export const TOAST_LIFETIME_MS = 5_000;
export const MAX_TOASTS = 5;

export class ToastList<T extends { id: string | number }> {
  items = $state.raw<T[]>([]);
  // Expiry timers, not state: nothing renders from them.
  // eslint-disable-next-line svelte/prefer-svelte-reactivity
  private timers = new Map<T, ReturnType<typeof setTimeout>>();
  // eslint-disable-next-line svelte/prefer-svelte-reactivity
  private lifetimes = new Map<T, number>();

  /** `max` toasts at most, the oldest going first; `onRemoved` hears how many are left after a removal. */
  constructor(
    private readonly onRemoved: (left: number) => void = () => {},
    private readonly max = MAX_TOASTS,
  ) {}

  /** Appends after the newest `max - 1`; it expires after `lifetimeMs`, or stays while that is 0. */
  add(toast: T, lifetimeMs = TOAST_LIFETIME_MS): void {
    const kept = this.items.slice(Math.max(0, this.items.length - (this.max - 1)));
    for (const dropped of this.items.slice(0, this.items.length - kept.length)) this.forget(dropped);
    this.items = [...kept, toast];
    if (lifetimeMs > 0) this.lifetimes.set(toast, lifetimeMs);
    this.resume(toast.id);
  }

  /** Stops a toast's clock while someone reads or reaches for it (pointer over it, focus in it). */
  pause(id: T['id']): void {
    for (const item of this.items) {
      if (item.id !== id) continue;
      clearTimeout(this.timers.get(item));
      this.timers.delete(item);
    }
  }

  /** Starts a paused toast's full lifetime again. */
  resume(id: T['id']): void {
    for (const item of this.items) {
      const lifetime = this.lifetimes.get(item);
      if (item.id !== id || lifetime === undefined || this.timers.has(item)) continue;
      this.timers.set(item, setTimeout(() => this.removeWhere((other) => other === item), lifetime));
    }
  }

  dismiss(id: T['id']): void {
    this.removeWhere((item) => item.id === id);
  }

  removeWhere(match: (item: T) => boolean): void {
    const gone = this.items.filter(match);
    if (gone.length === 0) return;
    for (const item of gone) this.forget(item);
    this.items = this.items.filter((item) => !match(item));
    this.onRemoved(this.items.length);
  }

  clear(): void {
    for (const item of this.items) this.forget(item);
    this.items = [];
  }

  private forget(item: T): void {
    clearTimeout(this.timers.get(item));
    this.timers.delete(item);
    this.lifetimes.delete(item);
  }
}

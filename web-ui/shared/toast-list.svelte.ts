// A short stack of toasts that expire on their own: the in-app message toasts and the
// overlay page's cards share this shape.

export const TOAST_LIFETIME_MS = 5_000;
export const MAX_TOASTS = 5;

export class ToastList<T extends { id: string }> {
  items = $state.raw<T[]>([]);
  // Expiry timers, not state: nothing renders from them.
  // eslint-disable-next-line svelte/prefer-svelte-reactivity
  private timers = new Map<T, ReturnType<typeof setTimeout>>();

  constructor(private readonly onRemoved: (left: number) => void = () => {}) {}

  /** Appends after the newest four; the oldest beyond that go. */
  add(toast: T): void {
    const kept = this.items.slice(-(MAX_TOASTS - 1));
    for (const dropped of this.items.slice(0, this.items.length - kept.length)) this.forget(dropped);
    this.items = [...kept, toast];
    this.timers.set(toast, setTimeout(() => this.removeWhere((item) => item === toast), TOAST_LIFETIME_MS));
  }

  dismiss(id: string): void {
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
  }
}

// The app toast list: short messages any view can raise ("Failed to follow"), shown stacked in
// the main window until their time is up.
import { ToastList, TOAST_LIFETIME_MS } from './toast-list.svelte.ts';

export type AppToastType = 'info' | 'success' | 'warning' | 'error' | 'notification';

export interface AppToast {
  id: number;
  type: AppToastType;
  text: string;
  /** Milliseconds on screen; 0 keeps it until dismissed. */
  duration: number;
  /** Notification toasts: where a click leads (an in-app path or a web address) and their icon. */
  link?: string;
  icon?: string;
}

export type AppToastRequest = Pick<AppToast, 'text'> & Partial<Omit<AppToast, 'id' | 'text'>>;

export class AppToastList {
  private readonly list = new ToastList<AppToast>(() => {}, Infinity);
  private counter = 0;

  get items(): readonly AppToast[] {
    return this.list.items;
  }

  /** Shows a message and returns its id. */
  add({ text, type = 'info', duration = TOAST_LIFETIME_MS, link, icon }: AppToastRequest): number {
    const id = ++this.counter;
    // A negative or broken duration would never fire or fire at once: treat it as the default.
    const lifetime = Number.isFinite(duration) && duration >= 0 ? duration : TOAST_LIFETIME_MS;
    this.list.add({ id, type, text, duration: lifetime, ...(link !== undefined && { link }), ...(icon !== undefined && { icon }) }, lifetime);
    return id;
  }

  dismiss(id: number): void {
    this.list.dismiss(id);
  }

  /** Holds a toast on screen while the pointer or the focus is on it; `resume` gives it its full time again. */
  pause(id: number): void {
    this.list.pause(id);
  }

  resume(id: number): void {
    this.list.resume(id);
  }

  clear(): void {
    this.list.clear();
  }
}

export const appToasts = new AppToastList();

// The overlay page's cards. The window stays up while cards are shown; once the last one is
// gone it asks the host to hide it, unless a new card came in meanwhile.
import { ToastList } from '../notifications/toast-list.svelte.ts';

/** Payload of the host event "new-toast". */
export interface ToastData {
  id: string;
  sender_name: string;
  sender_avatar: string | null;
  content: string;
  chat_id: string;
}

export const HIDE_CHECK_MS = 500;

export class OverlayToasts {
  private hideCheck: ReturnType<typeof setTimeout> | undefined;
  readonly list = new ToastList<ToastData>((left) => {
    if (left === 0) this.scheduleHide();
  });

  constructor(private readonly hide: () => void) {}

  get items(): ToastData[] {
    return this.list.items;
  }

  add(toast: ToastData): void {
    // One sent while the page started listening arrives twice: as the event and as kept for it.
    if (this.list.items.some((item) => item.id === toast.id)) return;
    this.list.add(toast);
  }

  dismiss(id: string): void {
    this.list.dismiss(id);
  }

  removeChat(chatId: string): void {
    this.list.removeWhere((toast) => toast.chat_id === chatId);
  }

  /**
   * Once the page listens: the host shows the window for a toast before the page has loaded, and
   * a window left up with no card would sit unseen over the corner of the screen.
   */
  listening(): void {
    if (this.list.items.length === 0) this.scheduleHide();
  }

  private scheduleHide(): void {
    clearTimeout(this.hideCheck);
    this.hideCheck = setTimeout(() => {
      this.hideCheck = undefined;
      if (this.list.items.length === 0) this.hide();
    }, HIDE_CHECK_MS);
  }
}

// Steps in the chat view that several journeys take.
import type { Desktop } from './desktop.ts';
import { click, until } from './signin.ts';

/** Opens the action menu of the newest message whose text contains `text`. */
export async function openMessageActions(app: Desktop, text: string): Promise<void> {
  // Clicked again while no menu shows: the row may be redrawn under the click while a live event lands.
  await until(app, 'the action menu', (t: string) => {
    if (document.querySelector('.message-menu')) return true;
    const row = [...document.querySelectorAll('.message')].reverse().find((r) => r.querySelector('.message-body')?.textContent?.includes(t));
    (row?.querySelector('.actions-button') as HTMLElement | null)?.click();
    return false;
  }, text);
}

/** Chooses an item of the open message menu by its label. */
export const chooseMenuItem = (app: Desktop, label: string) =>
  click(app, `//div[contains(@class,"message-menu")]//*[@role="menuitem" and normalize-space()="${label}"]`);

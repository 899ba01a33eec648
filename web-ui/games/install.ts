// The play page.
import PlaceholderView from '../shared/PlaceholderView.svelte';
import { registerView } from '../shell/views.ts';

export function installGames(): void {
  registerView('play', PlaceholderView);
}

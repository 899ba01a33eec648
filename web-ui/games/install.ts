// The play page and the sidebar's game list. The page's code loads the first time it shows.
import { registerChannelColumn } from '../shell/channel-columns.ts';
import { registerView } from '../shell/views.ts';
import GameList from './GameList.svelte';

export function installGames(): void {
  registerView('play', { load: () => import('./PlayPage.svelte') });
  registerChannelColumn((path) => path === '/play' || /^\/play[#?/]/.test(path), GameList);
}

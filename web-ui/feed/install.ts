// The hot feed and single posts. Their code loads the first time one of them shows. A video
// that leaves its post while playing goes on in the mini player.
import { appEventBus } from '../shared/event-bus.ts';
import { registerView } from '../shell/views.ts';
import { miniPlayer, toPopout } from './video/mini-player.svelte.ts';
import { showMiniPlayer } from './video/mini-player-host.ts';

export function installFeed(): void {
  registerView('hot', { load: () => import('./HotPage.svelte') });
  registerView('post', { load: () => import('./PostPage.svelte') });
  appEventBus.subscribe('videoPopoutReady', (value) => {
    const popout = toPopout(value);
    if (!popout) return;
    miniPlayer.start(popout);
    void showMiniPlayer();
  });
}

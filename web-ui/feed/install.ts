// The hot feed and single posts. Their code loads the first time one of them shows. A video
// that leaves its post while playing goes on in the mini player. Replies and echoes open the post
// creator with the post inside it; sharing opens the share sheet.
import { appEventBus } from '../shared/event-bus.ts';
import { registerView } from '../shell/views.ts';
import { postingSession } from './posting/session.svelte.ts';
import { showShareSheet, toShare } from './share/share-sheet.svelte.ts';
import { miniPlayer, toPopout } from './video/mini-player.svelte.ts';
import { showMiniPlayer } from './video/mini-player-host.ts';

/** A post id from an event's value: the id itself, or a post record. */
export function postIdOf(value: unknown): bigint | undefined {
  if (typeof value === 'bigint') return value;
  const id = typeof value === 'object' && value !== null ? (value as { id?: unknown }).id : undefined;
  return typeof id === 'bigint' ? id : undefined;
}

export function installFeed(): void {
  registerView('hot', { load: () => import('./HotPage.svelte') });
  registerView('post', { load: () => import('./PostPage.svelte') });
  appEventBus.subscribe('videoPopoutReady', (value) => {
    const popout = toPopout(value);
    if (!popout) return;
    miniPlayer.start(popout);
    void showMiniPlayer();
  });
  const answer = (kind: 'replyTo' | 'echoing') => (value: unknown) => {
    const id = postIdOf(value);
    if (id !== undefined) postingSession.show({ [kind]: id });
  };
  // Posts raise `replyTo` and `echo` on the window with the post id; the feed's repost key raises `echo` on the bus with the post.
  window.addEventListener('replyTo', (e) => answer('replyTo')((e as CustomEvent).detail));
  window.addEventListener('echo', (e) => answer('echoing')((e as CustomEvent).detail));
  appEventBus.subscribe('echo', answer('echoing'));
  appEventBus.subscribe('share', (value) => {
    const share = toShare(value);
    if (share) void showShareSheet(share.postId, share.anchor);
  });
}

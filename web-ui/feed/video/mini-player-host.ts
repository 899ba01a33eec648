// The mini player floats over every page, so it mounts once on the page's body, the first time
// a video leaves its post. Its code loads then, not with the app.
import { mount } from 'svelte';

let mounting: Promise<void> | undefined;

export function showMiniPlayer(): Promise<void> {
  mounting ??= import('./MiniPlayer.svelte').then(
    ({ default: MiniPlayer }) => void mount(MiniPlayer, { target: document.body }),
    (err: unknown) => {
      // A later video tries again.
      mounting = undefined;
      console.error('Failed to load view:', err);
    },
  );
  return mounting;
}

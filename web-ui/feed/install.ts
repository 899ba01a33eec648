// The hot feed and single posts. Their code loads the first time one of them shows.
import { registerView } from '../shell/views.ts';

export function installFeed(): void {
  registerView('hot', { load: () => import('./HotPage.svelte') });
  registerView('post', { load: () => import('./PostPage.svelte') });
}

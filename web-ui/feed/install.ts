// The hot feed and single posts.
import PlaceholderView from '../shared/PlaceholderView.svelte';
import { registerView } from '../shell/views.ts';

export function installFeed(): void {
  registerView('hot', PlaceholderView);
  registerView('post', PlaceholderView);
}

// The group directory, group pages and profiles.
import PlaceholderView from '../shared/PlaceholderView.svelte';
import { registerView } from '../shell/views.ts';

export function installCommunity(): void {
  registerView('groups', PlaceholderView);
  registerView('group', PlaceholderView);
  registerView('profile', PlaceholderView);
}

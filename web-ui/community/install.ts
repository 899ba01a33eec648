// Groups, profiles and the shop: the group directory and group pages with their channels, the
// profile page, the Vidirazi shop, and the create-group dialog the sidebar opens.
import { mount } from 'svelte';
import PlaceholderView from '../shared/PlaceholderView.svelte';
import { registerChannelColumn } from '../shell/channel-columns.ts';
import { registerDialog } from '../shell/dialogs.ts';
import { routeFor } from '../shell/routing.ts';
import { registerView } from '../shell/views.ts';
import CommunityLayer from './CommunityLayer.svelte';
import { createGroupDialog, groupChannels } from './community-state.svelte.ts';
import GroupChannelColumn from './GroupChannelColumn.svelte';

export function installCommunity(target: HTMLElement = document.body): void {
  registerView('groups', { load: () => import('./GroupsPage.svelte') });
  registerView('group', { load: () => import('./GroupPage.svelte') });
  registerView('profile', PlaceholderView);
  registerChannelColumn((path) => {
    const route = routeFor(path);
    return route.view === 'group' && groupChannels.showsColumn(route.slug);
  }, GroupChannelColumn);
  registerDialog('createGroup', () => (createGroupDialog.visible = true));
  mount(CommunityLayer, { target });
}

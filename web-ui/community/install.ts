// Groups, profiles and the shop: the group directory and group pages with their channels, the
// profile page, the Vidirazi shop, and the create-group dialog the sidebar opens.
import { mount } from 'svelte';
import { getSocialStream } from '../foundation/social-stream.ts';
import { registerChannelColumn } from '../shell/channel-columns.ts';
import { registerDialog } from '../shell/dialogs.ts';
import { subscriptionListener, useListeners, type ShellListeners } from '../shell/listeners.ts';
import { routeFor } from '../shell/routing.ts';
import { registerView } from '../shell/views.ts';
import CommunityLayer from './CommunityLayer.svelte';
import { createGroupDialog, groupChannels, isPurchaseNotice, shopEvents } from './community-state.svelte.ts';
import GroupChannelColumn from './GroupChannelColumn.svelte';

export function installCommunity(target: HTMLElement = document.body): void {
  registerView('groups', { load: () => import('./GroupsPage.svelte') });
  registerView('group', { load: () => import('./GroupPage.svelte') });
  registerView('profile', { load: () => import('./ProfilePage.svelte') });
  registerView('shop', { load: () => import('./ShopPage.svelte') });
  registerChannelColumn((path) => {
    const route = routeFor(path);
    return route.view === 'group' && groupChannels.showsColumn(route.slug);
  }, GroupChannelColumn);
  registerDialog('createGroup', () => (createGroupDialog.visible = true));
  useListeners(purchaseListener());
  mount(CommunityLayer, { target });
}

/** Purchases finish in the system browser; the platform's notification brings the news back. */
export function purchaseListener(): ShellListeners {
  return subscriptionListener(() => {
    const stream = getSocialStream();
    const remove = stream.subscribeNotifications((message) => {
      if (isPurchaseNotice(message)) shopEvents.purchases += 1;
    });
    return () => {
      remove();
      stream.unsubscribeNotifications();
    };
  });
}

// Views of the main area that other parts of the app provide. Until one registers, its route
// shows the page title over an empty area.
import type { Component } from 'svelte';
import type { Route } from './routing.ts';

export interface ViewProps {
  route: Route;
  navigate: (path: string) => void;
}

const views = new Map<Route['view'], Component<ViewProps>>();

export function registerView(view: Route['view'], component: Component<ViewProps>): () => void {
  views.set(view, component);
  return () => void views.delete(view);
}

export function viewFor(view: Route['view']): Component<ViewProps> | undefined {
  return views.get(view);
}

export const PAGE_TITLES: Record<Exclude<Route['view'], 'none' | 'settings'>, string> = {
  hot: 'pageHot', groups: 'pageGroups', play: 'pagePlay', messages: 'pageMessages', notifications: 'pageNotifications',
  shop: 'pageShop', login: 'pageLogin', profile: 'pageProfile', group: 'pageGroup', post: 'pagePost',
};

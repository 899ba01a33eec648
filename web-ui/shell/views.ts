// Views of the main area that other parts of the app provide. Until one registers, its route
// shows the page title over an empty area.
import type { Component } from 'svelte';
import type { Route } from './routing.ts';

export interface ViewProps {
  route: Route;
  navigate: (path: string) => void;
}

type ViewComponent = Component<ViewProps>;

/** A view whose code loads the first time its route shows, so the first page does not carry it. */
// eslint-disable-next-line @typescript-eslint/no-explicit-any -- the bound Svelte puts on component props
export interface LazyView<Props extends Record<string, any> = ViewProps> {
  load(): Promise<{ default: Component<Props> }>;
}

const views = new Map<Route['view'], ViewComponent | LazyView>();
// Keyed by the loader, so each view's code loads once however many routes show it.
// eslint-disable-next-line @typescript-eslint/no-explicit-any
const loaded = new Map<LazyView<any>, Component<any> | Promise<Component<any>>>();

export function registerView(view: Route['view'], component: ViewComponent | LazyView): () => void {
  views.set(view, component);
  return () => void views.delete(view);
}

/** The view's component, a promise of it while its code loads, or undefined when none registered. */
export function viewFor(view: Route['view']): ViewComponent | Promise<ViewComponent> | undefined {
  const entry = views.get(view);
  return entry === undefined || typeof entry === 'function' ? entry : loadView(entry);
}

/** A lazy view's component once loaded; the first call starts loading it. */
// eslint-disable-next-line @typescript-eslint/no-explicit-any
export function loadView<Props extends Record<string, any> = ViewProps>(entry: LazyView<Props>): Component<Props> | Promise<Component<Props>> {
  let found = loaded.get(entry) as Component<Props> | Promise<Component<Props>> | undefined;
  if (!found) {
    const loading = entry.load().then(
      (module) => {
        loaded.set(entry, module.default);
        return module.default;
      },
      (err: unknown) => {
        // A later visit tries again.
        loaded.delete(entry);
        console.error('Failed to load view:', err);
        throw err;
      },
    );
    loaded.set(entry, loading);
    found = loading;
  }
  return found;
}

export const PAGE_TITLES: Record<Exclude<Route['view'], 'none' | 'settings'>, string> = {
  hot: 'pageHot', groups: 'pageGroups', play: 'pagePlay', messages: 'pageMessages', notifications: 'pageNotifications',
  shop: 'pageShop', login: 'pageLogin', profile: 'pageProfile', group: 'pageGroup', post: 'pagePost',
};

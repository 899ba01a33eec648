// The sidebar's second column belongs to the views that fill it (group chats, direct chats,
// games). Each registers a component for the paths it serves; the first match shows.
import type { Component } from 'svelte';

export interface ChannelColumnProps {
  path: string;
  navigate: (path: string) => void;
}

interface Entry {
  matches: (path: string) => boolean;
  component: Component<ChannelColumnProps>;
}

const entries: Entry[] = [];

export function registerChannelColumn(matches: (path: string) => boolean, component: Component<ChannelColumnProps>): () => void {
  const entry = { matches, component };
  entries.push(entry);
  return () => void entries.splice(entries.indexOf(entry), 1);
}

export function channelColumnFor(path: string): Component<ChannelColumnProps> | undefined {
  return entries.find((entry) => entry.matches(path))?.component;
}

// What the feed keeps between visits to other pages: the last list it showed, how far it had
// revealed and where it was scrolled, so coming back from a post lands at the same place.
import type { Thread } from './feed-logic.ts';

export interface FeedMemory {
  threads: Thread[];
  revealed: number;
  scrollTop: number;
  /** Thread heights as last measured. */
  measured: Map<string, number>;
}

// Read once when a feed mounts; nothing on screen follows it.
// eslint-disable-next-line svelte/prefer-svelte-reactivity
const memories = new Map<string, FeedMemory>();
let lastFeedPath = '/hot';

export function rememberFeed(path: string, memory: FeedMemory): void {
  memories.set(path, memory);
  lastFeedPath = path;
}

export function recallFeed(path: string): FeedMemory | undefined {
  return memories.get(path);
}

export function forgetFeed(path: string): void {
  memories.delete(path);
}

/** The feed a post page goes back to. */
export function feedPath(): string {
  return lastFeedPath;
}

/** The image viewer's state: the pictures of one post and which one shows. */
export class ImageViewerState {
  files = $state.raw<bigint[]>([]);
  index = $state(0);
  open = $state(false);
  returnTo: HTMLElement | null = null;

  show(files: bigint[], index: number, returnTo: HTMLElement | null): void {
    this.files = files;
    this.index = Math.max(0, Math.min(index, files.length - 1));
    this.returnTo = returnTo;
    this.open = files.length > 0;
  }

  move(step: number): void {
    if (this.files.length === 0) return;
    this.index = Math.max(0, Math.min(this.index + step, this.files.length - 1));
  }

  close(): void {
    this.open = false;
    const back = this.returnTo;
    this.returnTo = null;
    if (back?.isConnected) back.focus();
  }
}

export const imageViewer = new ImageViewerState();

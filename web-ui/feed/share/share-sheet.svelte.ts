// The share sheet answers the app event `share` ({post, anchor}) from any post: it shows the post's
// web address to copy. It mounts on the page's body the first time, like the mini player.
import { mount } from 'svelte';
import { platformSettings } from '../../foundation/settings.ts';
import { postPath } from '../../shared/post-code.ts';

/** The post's address on the web site, which opens it for anyone (and in the app through its links). */
export function postWebAddress(postId: bigint, webDomain = platformSettings.webDomain): string {
  return `https://${webDomain}${postPath(postId)}`;
}

/** What the app event `share` carries: the post (a record or its id) and the control it came from. */
export function toShare(value: unknown): { postId: bigint; anchor?: HTMLElement } | undefined {
  if (typeof value !== 'object' || value === null) return undefined;
  const { post, anchor } = value as { post?: unknown; anchor?: unknown };
  const id = typeof post === 'bigint' ? post : typeof post === 'object' && post !== null && typeof (post as { id?: unknown }).id === 'bigint' ? (post as { id: bigint }).id : undefined;
  if (id === undefined) return undefined;
  return { postId: id, anchor: anchor instanceof HTMLElement ? anchor : undefined };
}

class ShareSheet {
  postId = $state<bigint | undefined>();
  /** Where the focus goes back to when the sheet closes. */
  anchor: HTMLElement | undefined;

  open(postId: bigint, anchor?: HTMLElement): void {
    this.anchor = anchor;
    this.postId = postId;
  }

  close(): void {
    this.postId = undefined;
    this.anchor?.focus();
  }
}

export const shareSheet = new ShareSheet();

let mounting: Promise<void> | undefined;

export function showShareSheet(postId: bigint, anchor?: HTMLElement): Promise<void> {
  shareSheet.open(postId, anchor);
  mounting ??= import('./ShareSheet.svelte').then(
    ({ default: Sheet }) => void mount(Sheet, { target: document.body }),
    (err: unknown) => {
      mounting = undefined;
      console.error('Failed to load view:', err);
    },
  );
  return mounting;
}

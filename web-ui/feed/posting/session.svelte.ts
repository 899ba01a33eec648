// One post being written at a time, kept while the dialog is closed, so closing it during an
// upload loses nothing and opening it again shows where things stand.
import { PostDraft } from './post-draft.svelte.ts';
import { postingDeps } from './posting-deps.ts';

export interface CreatorRequest {
  /** The group chosen at the start; none = the author's profile. */
  group?: bigint;
  /** Whether the group is fixed (a group page's own creator). */
  lockGroup?: boolean;
  /** Told after a successful post (a group feed reloads itself). */
  onsuccess?: () => void;
  /** The post being answered or echoed; shown inside the creator. */
  replyTo?: bigint;
  echoing?: bigint;
}

class PostingSession {
  open = $state(false);
  request = $state.raw<CreatorRequest>({});
  /** Where a published post is shown; the app's navigation, set by whoever mounts the dialog. */
  navigate: (path: string) => void = () => {};
  readonly draft = new PostDraft(postingDeps, (_post, draftId) => this.published(draftId));
  private publishedListeners = new Set<(draftId: bigint) => void>();

  /** Opens the creator; a post already being written keeps its text, files and destination. */
  show(request: CreatorRequest = {}): void {
    this.request = request;
    if (!this.draft.started && this.draft.body === '' && this.draft.attachments.length === 0) this.draft.group = request.group;
    if (request.lockGroup) this.draft.group = request.group;
    // What is being answered is settled once sent; until then the latest ask decides (text stays).
    if (!this.draft.started) {
      this.draft.replyTo = request.replyTo;
      this.draft.echoing = request.echoing;
    }
    this.open = true;
  }

  close(): void {
    this.open = false;
  }

  onPublished(listener: (draftId: bigint) => void): () => void {
    this.publishedListeners.add(listener);
    return () => this.publishedListeners.delete(listener);
  }

  private published(draftId: bigint): void {
    this.open = false;
    this.request.onsuccess?.();
    for (const listener of this.publishedListeners) listener(draftId);
  }
}

export const postingSession = new PostingSession();

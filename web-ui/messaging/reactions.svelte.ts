// The reactions of one open chat: counts and my own reaction per message, changed at once when I
// react (and put back when the server refuses), and by other people's live events.
import { SvelteMap } from 'svelte/reactivity';
import type { ChatStreamEvent } from '../foundation/operations.ts';
import type { LocalMessage } from './chat-records.ts';
import { countsFromWire, othersReaction, pillsOf, toggleMine, type Pill, type ReactionCounts } from './reactions.ts';

export interface ReactionApi {
  reactToChatMessage(req: { messageId: bigint; type: string }): Promise<unknown>;
  removeMessageReaction(req: { messageId: bigint }): Promise<unknown>;
}

export interface ReactionPage {
  reactionCounts?: { messageId?: bigint; counts?: unknown }[];
  myReactions?: { messageId?: bigint; type?: string }[];
}

export class ReactionBook {
  readonly counts = new SvelteMap<bigint, ReactionCounts>();
  readonly mine = new SvelteMap<bigint, string>();
  /** The message just reacted to: its hover strip stays hidden until the pointer leaves it. */
  justReacted = $state<bigint | undefined>();
  // What other people reacted with, as far as their live events told: a change of mind then moves
  // their count instead of adding a second one. Plain bookkeeping, nothing renders it.
  // eslint-disable-next-line svelte/prefer-svelte-reactivity
  private readonly others = new Map<string, string>();

  constructor(
    private readonly api: ReactionApi,
    private readonly me: () => bigint | undefined,
  ) {}

  /**
   * Takes the counts and my reactions of a history page. With `complete`, the page is the whole
   * truth for those messages: ones it lists no reactions for have none (taken away meanwhile).
   */
  merge(page: ReactionPage, complete: readonly bigint[] = []): void {
    for (const id of complete) {
      this.counts.delete(id);
      this.mine.delete(id);
    }
    for (const entry of page.reactionCounts ?? []) {
      if (entry.messageId !== undefined) this.counts.set(entry.messageId, countsFromWire(entry.counts));
    }
    for (const entry of page.myReactions ?? []) {
      if (entry.messageId !== undefined && typeof entry.type === 'string' && entry.type) this.mine.set(entry.messageId, entry.type);
    }
  }

  pills(messageId: bigint): Pill[] {
    return pillsOf(this.counts.get(messageId), this.mine.get(messageId));
  }

  /** Reacting from the strip, the menu or a pill; pending messages have nothing to react to yet. */
  async react(message: LocalMessage, emoji: string): Promise<void> {
    if (message._pending || message._failed) return;
    const id = message.id;
    const before = { counts: this.counts.get(id), mine: this.mine.get(id) };
    const after = toggleMine(before.counts, before.mine, emoji);
    this.set(id, after.counts, after.mine);
    this.justReacted = id;
    try {
      if (after.mine === undefined) await this.api.removeMessageReaction({ messageId: id });
      else await this.api.reactToChatMessage({ messageId: id, type: emoji });
    } catch (err) {
      console.error('Failed to react to message:', err);
      // Put back what was there, unless something newer has changed it since.
      if (this.mine.get(id) === after.mine && this.counts.get(id) === after.counts) this.set(id, before.counts, before.mine);
    }
  }

  /** A `reaction` event from the chat stream; my own come back too and are already counted. */
  event(event: ChatStreamEvent): void {
    const { messageId, userId } = event;
    if (event.type !== 'reaction' || messageId === undefined || userId === undefined || userId === this.me()) return;
    const key = `${messageId}:${userId}`;
    const next = typeof event.reactionType === 'string' && event.reactionType ? event.reactionType : undefined;
    const previous = this.others.get(key);
    if (next === previous) return;
    this.counts.set(messageId, othersReaction(this.counts.get(messageId), previous, next));
    if (next === undefined) this.others.delete(key);
    else this.others.set(key, next);
  }

  /** The pointer left the message: its strip may show again. */
  left(messageId: bigint): void {
    if (this.justReacted === messageId) this.justReacted = undefined;
  }

  private set(id: bigint, counts: ReactionCounts | undefined, mine: string | undefined): void {
    if (counts) this.counts.set(id, counts);
    else this.counts.delete(id);
    if (mine === undefined) this.mine.delete(id);
    else this.mine.set(id, mine);
  }
}

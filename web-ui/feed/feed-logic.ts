// Pure rules of the feed: reaction weights, how far the list reveals, the take-a-break overlay,
// which clicks open a post, and which slice of a long list is in the DOM.
import type { FriendshipStatus, Group, PostPage } from '../foundation/operations.ts';
import { ME, type EntityStore } from '../shared/entity-store.svelte.ts';

/** Threads revealed at first and added by each scroll step. */
export const REVEAL_STEP = 20;
/** Fraction of the scroll height past which the next step is revealed. */
export const REVEAL_AT = 0.85;
/** Least time between two steps. */
export const REVEAL_INTERVAL_MS = 100;

/** How much a reaction moves the heart's score. */
export function reactionWeight(type: string | undefined): number {
  if (type === undefined || type === '') return 0;
  if (type === '👍') return 1;
  if (type === '👎') return -1;
  return 5;
}

export function pastRevealPoint(scrollTop: number, clientHeight: number, scrollHeight: number): boolean {
  return scrollHeight > 0 && (scrollTop + clientHeight) / scrollHeight > REVEAL_AT;
}

export function nextRevealed(shown: number, total: number): number {
  return Math.min(shown + REVEAL_STEP, total);
}

/** Opacity of the take-a-break overlay after `count` viewed posts; 0 means it is not shown. */
export function breakOpacity(count: number, limit: number | 'off'): number {
  if (limit === 'off' || limit <= 0 || count <= limit) return 0;
  return Math.min((count - limit) / limit, 1) * 0.85;
}

export function parseLimit(value: string): number | 'off' {
  const n = Number(value);
  return Number.isInteger(n) && n > 0 ? n : 'off';
}

/** Entrance delay of the thread at `index`, in seconds. */
export function entranceDelay(index: number): number {
  return Math.min(index * 0.06, 0.6);
}

const INTERACTIVE = 'a, button, input, select, textarea, label, video, audio, iframe, img, [role="button"], [role="link"], [contenteditable=""], [contenteditable="true"], summary';

/** Whether a click on `target` inside `entry` is a click on something of its own (a link, a picture…). */
export function startsInInteractive(target: Element | null, entry: Element): boolean {
  for (let el = target; el && el !== entry; el = el.parentElement) if (el.matches(INTERACTIVE)) return true;
  return false;
}

/** Whether a click should open the post: the primary button, no modifiers, no selection, not on a control. */
export function clickOpensPost(
  event: Pick<MouseEvent, 'button' | 'ctrlKey' | 'metaKey' | 'shiftKey' | 'altKey'> & { target: EventTarget | null },
  entry: Element,
  selection: string,
): boolean {
  if (event.button !== 0 || event.ctrlKey || event.metaKey || event.shiftKey || event.altKey) return false;
  if (selection !== '') return false;
  return !startsInInteractive(event.target instanceof Element ? event.target : null, entry);
}

/** First and last (exclusive) index of the items that meet [top, bottom], from their heights. */
export function windowRange(heights: readonly number[], top: number, bottom: number): { start: number; end: number; before: number; after: number } {
  let y = 0;
  let start = heights.length;
  let before = 0;
  for (let i = 0; i < heights.length; i++) {
    if (y + heights[i] > top) {
      start = i;
      before = y;
      break;
    }
    y += heights[i];
  }
  if (start === heights.length) before = y;
  let end = start;
  while (end < heights.length && y < bottom) y += heights[end++];
  if (end === start && start < heights.length) end = start + 1;
  let after = 0;
  for (let i = end; i < heights.length; i++) after += heights[i];
  return { start, end, before, after };
}

export interface Thread {
  focus: bigint;
  replyTo?: bigint;
  replies?: (bigint | Thread)[];
}

/** A thread as the platform describes it (ids may arrive as numbers), or undefined when it has no focus. */
export function toThread(value: unknown): Thread | undefined {
  if (typeof value === 'bigint' || typeof value === 'number') return { focus: BigInt(value) };
  if (!value || typeof value !== 'object') return undefined;
  const raw = value as { focus?: unknown; replyTo?: unknown; replies?: unknown };
  if (typeof raw.focus !== 'bigint' && typeof raw.focus !== 'number') return undefined;
  const thread: Thread = { focus: BigInt(raw.focus) };
  if (typeof raw.replyTo === 'bigint' || typeof raw.replyTo === 'number') thread.replyTo = BigInt(raw.replyTo);
  if (Array.isArray(raw.replies)) thread.replies = raw.replies.map(toThread).filter((t): t is Thread => t !== undefined).map((t) => (t.replyTo || t.replies ? t : t.focus));
  return thread;
}

/** The entries a thread shows, in order: what it replies to, the post itself, its replies. */
export function threadEntries(thread: Thread): { key: string; postId: bigint; role: 'replyTo' | 'focus' | 'reply' }[] {
  const entries: { key: string; postId: bigint; role: 'replyTo' | 'focus' | 'reply' }[] = [];
  if (thread.replyTo !== undefined) entries.push({ key: `replyTo-${thread.replyTo}`, postId: thread.replyTo, role: 'replyTo' });
  entries.push({ key: `focus-${thread.focus}`, postId: thread.focus, role: 'focus' });
  for (const reply of thread.replies ?? []) {
    const id = typeof reply === 'bigint' ? reply : reply.focus;
    entries.push({ key: `reply-${id}`, postId: id, role: 'reply' });
  }
  return entries;
}

type FeedReply = PostPage & { groups?: Group[] };

/** Puts every part of a feed reply into the entity store, so each post renders from one lookup. */
export function storePostPage(store: EntityStore, page: FeedReply): void {
  for (const user of page.users ?? []) store.users.set(user.id, user);
  for (const file of page.files ?? []) store.files.set(file.id, file);
  for (const badge of page.badges ?? []) store.badges.set(badge.id, badge);
  for (const group of page.groups ?? []) if (!store.groups.has(group.id)) store.groups.set(group.id, group);
  for (const post of page.posts ?? []) store.posts.set(post.id, post);
  for (const reaction of page.reactions ?? []) store.myReactions.set(reaction.postId, reaction.type);
  for (const id of page.followers ?? []) store.myFollowers.set(id, true);
  if (Array.isArray(page.followees) && store.users.has(ME)) {
    // The reply names whom the reader follows among its authors: the other authors are not followed.
    const followed = new Set(page.followees);
    for (const user of page.users ?? []) store.myFollowees.set(user.id, followed.has(user.id));
  }
  if (Array.isArray(page.friendships)) {
    for (const f of page.friendships as { user?: unknown; status?: unknown }[]) {
      if (typeof f?.user === 'bigint' && (f.status === 'none' || f.status === 'friends' || f.status === 'pending_outgoing' || f.status === 'pending_incoming')) {
        store.myFriendships.set(f.user, f.status);
      }
    }
  }
}

export type RelationLabel = 'relationFriend' | 'relationWantsFriend' | 'relationFollowed' | 'relationAdd';

/** The word on a post's relationship button: friendship first, then a request received, then following. */
export function relationLabel(followed: boolean, friendship: FriendshipStatus | undefined): RelationLabel {
  if (friendship === 'friends') return 'relationFriend';
  if (friendship === 'pending_incoming') return 'relationWantsFriend';
  return followed ? 'relationFollowed' : 'relationAdd';
}

// Emoji reactions on chat messages: one reaction per person and message, counts per emoji in the
// order they were first used. Pure bookkeeping; the chat session keeps the maps.

/** The hover strip and the context menu offer these, in this order. */
export const QUICK_REACTIONS = ['👍', '❤️', '😂', '😮', '😢', '👎'] as const;

/** Emoji → count for one message; never holds a count of 0. */
export type ReactionCounts = Readonly<Record<string, number>>;

export interface Pill {
  emoji: string;
  count: number;
  mine: boolean;
}

/** `counts` with `emoji` moved by `step`; a count reaching 0 (or below) leaves the map. */
export function bump(counts: ReactionCounts | undefined, emoji: string, step: number): ReactionCounts {
  const value = (counts?.[emoji] ?? 0) + step;
  const next = Object.fromEntries(Object.entries(counts ?? {}).filter(([key]) => key !== emoji || value > 0));
  if (value > 0) next[emoji] = value;
  return next;
}

/**
 * My reaction `emoji` on a message whose counts and own reaction are given: the same emoji again
 * takes it back, another one moves my count over to it.
 */
export function toggleMine(counts: ReactionCounts | undefined, mine: string | undefined, emoji: string): { counts: ReactionCounts; mine: string | undefined } {
  let next = mine === undefined ? { ...counts } : bump(counts, mine, -1);
  if (mine === emoji) return { counts: next, mine: undefined };
  next = bump(next, emoji, 1);
  return { counts: next, mine: emoji };
}

/**
 * Someone else's reaction event. `previous` is what that person had on the message as far as this
 * view has seen (their earlier events); `next` is absent when they took their reaction back.
 */
export function othersReaction(counts: ReactionCounts | undefined, previous: string | undefined, next: string | undefined): ReactionCounts {
  let result = previous === undefined ? { ...counts } : bump(counts, previous, -1);
  if (next !== undefined) result = bump(result, next, 1);
  return result;
}

/** The pills under a message: every emoji with a count, in insertion order. */
export function pillsOf(counts: ReactionCounts | undefined, mine: string | undefined): Pill[] {
  return Object.entries(counts ?? {})
    .filter(([, count]) => count > 0)
    .map(([emoji, count]) => ({ emoji, count, mine: emoji === mine }));
}

/** Reads the history page's counts (a JSON map) defensively: only positive whole counts count. */
export function countsFromWire(value: unknown): ReactionCounts {
  const counts: Record<string, number> = {};
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return counts;
  for (const [emoji, count] of Object.entries(value as Record<string, unknown>)) {
    const n = typeof count === 'bigint' ? Number(count) : count;
    if (typeof n === 'number' && Number.isFinite(n) && n >= 1) counts[emoji] = Math.floor(n);
  }
  return counts;
}

// The sticker picker's filter and what it hands to the chat when a sticker is picked.
import type { Sticker } from '../../foundation/operations.ts';

export interface PickedSticker {
  id: bigint;
  url: string;
  name: string;
  animated: boolean;
}

/** Stickers whose name or shortcode holds the query, ignoring case; all of them for an empty query. */
export function filterStickers(stickers: readonly Sticker[], query: string): Sticker[] {
  const q = query.trim().toLowerCase();
  if (!q) return [...stickers];
  return stickers.filter((s) => s.name.toLowerCase().includes(q) || (s.shortcode ?? '').toLowerCase().includes(q));
}

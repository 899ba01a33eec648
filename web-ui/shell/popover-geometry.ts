// Where the profile popover sits next to its anchor, and where its arrow points.

export interface Box {
  left: number;
  top: number;
  width: number;
  height: number;
}

export interface PopoverPlacement {
  left: number;
  top: number;
  /** "below": the popover hangs under the anchor, arrow up; "above": flipped, arrow down. */
  side: 'below' | 'above';
  /** Arrow position as a percentage of the popover width, 10 to 90. */
  arrowPercent: number;
}

export const POPOVER_GAP = 12;
export const POPOVER_MARGIN = 12;

export function placePopover(anchor: Box, popover: { width: number; height: number }, viewport: { width: number; height: number }): PopoverPlacement {
  const anchorCentre = anchor.left + anchor.width / 2;
  const maxLeft = viewport.width - popover.width - POPOVER_MARGIN;
  const left = Math.max(POPOVER_MARGIN, Math.min(anchorCentre - popover.width / 2, maxLeft));
  const below = anchor.top + anchor.height + POPOVER_GAP;
  const fitsBelow = below + popover.height <= viewport.height - POPOVER_MARGIN;
  let top = fitsBelow ? below : anchor.top - POPOVER_GAP - popover.height;
  top = Math.max(POPOVER_MARGIN, top);
  const percent = popover.width > 0 ? ((anchorCentre - left) / popover.width) * 100 : 50;
  return { left, top, side: fitsBelow ? 'below' : 'above', arrowPercent: Math.max(10, Math.min(90, percent)) };
}

/** Custom scrollbar: thumb size and offset in pixels for a scroll state. */
export function scrollThumb(trackHeight: number, visibleHeight: number, contentHeight: number, scrollTop: number): { height: number; offset: number } {
  const height = Math.max(30, contentHeight > 0 ? (trackHeight * visibleHeight) / contentHeight : trackHeight);
  const range = contentHeight - visibleHeight;
  const offset = range > 0 ? (scrollTop / range) * (trackHeight - height) : 0;
  return { height: Math.min(height, trackHeight), offset };
}

/** Scroll position that centres the thumb on a click at `y` within the track. */
export function scrollForTrackClick(y: number, trackHeight: number, visibleHeight: number, contentHeight: number): number {
  const { height } = scrollThumb(trackHeight, visibleHeight, contentHeight, 0);
  const free = trackHeight - height;
  if (free <= 0) return 0;
  const fraction = Math.max(0, Math.min(1, (y - height / 2) / free));
  return fraction * (contentHeight - visibleHeight);
}

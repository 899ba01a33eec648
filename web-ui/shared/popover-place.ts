// Where a picker that belongs to a button opens: above it, unless there is no room above and more
// below; moved sideways so it stays inside the window.

export interface Placement {
  /** Opens below the button instead of above it. */
  below: boolean;
  /** Pixels to move the popover right (negative: left) from its natural start. */
  shift: number;
}

const MARGIN = 8;

/**
 * `anchor` is the button's box, `size` the popover's; `view` the window's inner size.
 * The popover starts at the button's left edge and sits `gap` pixels away from it.
 */
export function placePopover(
  anchor: { top: number; bottom: number; left: number },
  size: { width: number; height: number },
  view: { width: number; height: number },
  gap = 6,
): Placement {
  const above = anchor.top - gap - MARGIN;
  const under = view.height - anchor.bottom - gap - MARGIN;
  const below = above < size.height && under > above;
  const right = anchor.left + size.width;
  let shift = 0;
  if (right > view.width - MARGIN) shift = view.width - MARGIN - right;
  if (anchor.left + shift < MARGIN) shift = MARGIN - anchor.left;
  return { below, shift };
}

/**
 * A Svelte action on the popover (positioned absolutely inside its button's wrapper): sets
 * `data-below` and a sideways shift from measured space, again when the window is resized.
 */
export function popoverPlace(node: HTMLElement) {
  const anchor = node.parentElement;
  const place = () => {
    if (!anchor) return;
    const box = anchor.getBoundingClientRect();
    const { below, shift } = placePopover(box, { width: node.offsetWidth, height: node.offsetHeight }, { width: window.innerWidth, height: window.innerHeight });
    node.toggleAttribute('data-below', below);
    node.style.setProperty('--popover-shift', `${shift}px`);
  };
  place();
  // The content may load after opening (a list arriving): place again once it has a size.
  const observer = typeof ResizeObserver === 'undefined' ? undefined : new ResizeObserver(place);
  observer?.observe(node);
  window.addEventListener('resize', place);
  return {
    destroy() {
      observer?.disconnect();
      window.removeEventListener('resize', place);
    },
  };
}

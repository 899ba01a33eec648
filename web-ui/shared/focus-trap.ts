// Keyboard handling shared by popovers and dialogs: focus moves in when they open, Tab and
// Shift+Tab stay inside while they are open, Escape closes them, and focus goes back to where it
// came from (the button that opened them) when they close.

const FOCUSABLE = [
  'a[href]', 'button:not([disabled])', 'input:not([disabled]):not([type="hidden"])', 'select:not([disabled])',
  'textarea:not([disabled])', '[tabindex]:not([tabindex="-1"])', '[contenteditable="true"]',
].join(',');

/** The elements inside `root` that Tab reaches, in order. */
export function focusableIn(root: HTMLElement): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(FOCUSABLE)].filter((el) => !el.closest('[inert], [hidden]') && el.getClientRects().length > 0);
}

export interface FocusTrapOptions {
  /** Called on Escape; the owner closes the popover. */
  onEscape?: () => void;
  /** Where focus goes on close; the element focused before opening when left out. */
  returnTo?: HTMLElement | null;
}

/** A Svelte action: `<div use:focusTrap={{ onEscape: close }}>`. */
export function focusTrap(root: HTMLElement, options: FocusTrapOptions = {}) {
  let current = options;
  const before = document.activeElement instanceof HTMLElement ? document.activeElement : null;

  const first = root.querySelector<HTMLElement>('[data-autofocus]') ?? focusableIn(root)[0];
  if (first) first.focus();
  else {
    if (!root.hasAttribute('tabindex')) root.tabIndex = -1;
    root.focus();
  }

  function keydown(event: KeyboardEvent) {
    if (event.key === 'Escape' && current.onEscape) {
      event.preventDefault();
      event.stopPropagation();
      current.onEscape();
      return;
    }
    if (event.key !== 'Tab') return;
    const items = focusableIn(root);
    if (items.length === 0) {
      event.preventDefault();
      return;
    }
    const at = items.indexOf(document.activeElement as HTMLElement);
    if (event.shiftKey && at <= 0) {
      event.preventDefault();
      items[items.length - 1].focus();
    } else if (!event.shiftKey && (at === -1 || at === items.length - 1)) {
      event.preventDefault();
      items[0].focus();
    }
  }
  root.addEventListener('keydown', keydown);

  return {
    update(next: FocusTrapOptions = {}) {
      current = next;
    },
    destroy() {
      root.removeEventListener('keydown', keydown);
      // Only take focus back when it was inside (or lost with the popover); a click elsewhere keeps its target.
      const active = document.activeElement;
      if (!active || active === document.body || root.contains(active)) (current.returnTo ?? before)?.focus();
    },
  };
}

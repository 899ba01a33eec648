// The message list is one Tab stop: only the active row's controls are in the Tab order. The
// controls of every other row (reaction buttons, links, pills, players…) leave it, also those that
// render later, and come back when their row becomes the active one. Arrow keys move between rows.

/** Everything Tab could stop at inside a row. */
const FOCUSABLE = 'a[href], button, input, select, textarea, audio[controls], video[controls], iframe, summary, [contenteditable], [tabindex]';
/** Where a control kept its own tabindex while out of the Tab order ('' when it had none). */
const SAVED = 'data-roving-tabindex';

function leave(element: HTMLElement): void {
  if (element.hasAttribute(SAVED)) return;
  element.setAttribute(SAVED, element.getAttribute('tabindex') ?? '');
  element.tabIndex = -1;
}

/** Takes the controls in `root` out of the Tab order, except `keep` (the row itself). */
export function leaveTabOrder(root: Element, keep: Element | null): void {
  if (root instanceof HTMLElement && root !== keep && root.matches(FOCUSABLE)) leave(root);
  for (const element of root.querySelectorAll<HTMLElement>(FOCUSABLE)) if (element !== keep) leave(element);
}

/** Puts back what `leaveTabOrder` took out of `root`. */
export function rejoinTabOrder(root: Element): void {
  for (const element of root.querySelectorAll<HTMLElement>(`[${SAVED}]`)) {
    const was = element.getAttribute(SAVED);
    element.removeAttribute(SAVED);
    if (was) element.setAttribute('tabindex', was);
    else element.removeAttribute('tabindex');
  }
}

export interface RovingOptions {
  /** The active row's key; rows carry theirs in `data-key`. */
  active: string | undefined;
  /** The focusable element of a row (it keeps its own tabindex: 0 when active, -1 otherwise). */
  item: string;
}

/** Svelte action on the element holding the rows. */
export function rovingRows(container: HTMLElement, options: RovingOptions) {
  let { active, item } = options;
  const rowOf = (node: Element) => node.closest<HTMLElement>('[data-key]');
  const rowByKey = (key: string | undefined) => (key === undefined ? null : container.querySelector<HTMLElement>(`[data-key="${CSS.escape(key)}"]`));
  const settle = (row: HTMLElement) => {
    if (row.dataset.key === active) rejoinTabOrder(row);
    else leaveTabOrder(row, row.querySelector(item));
  };

  for (const row of container.querySelectorAll<HTMLElement>('[data-key]')) settle(row);
  // Rows and their contents render after the fact (new messages, pills, loaded players).
  const observer = new MutationObserver((records) => {
    for (const record of records) {
      for (const node of record.addedNodes) {
        if (!(node instanceof Element)) continue;
        const row = node.matches('[data-key]') ? (node as HTMLElement) : rowOf(node);
        if (!row || row.dataset.key === active) continue;
        leaveTabOrder(node, row.querySelector(item));
      }
    }
  });
  observer.observe(container, { childList: true, subtree: true });

  return {
    update(next: RovingOptions) {
      item = next.item;
      if (next.active === active) return;
      const previous = rowByKey(active);
      active = next.active;
      if (previous) settle(previous);
      const current = rowByKey(active);
      if (current) settle(current);
    },
    destroy() {
      observer.disconnect();
    },
  };
}

export type RowMove = 'previous' | 'next' | 'first' | 'last';

/** The row move a key on a focused row asks for, if any. */
export function rowMoveFor(key: string): RowMove | undefined {
  return ({ ArrowUp: 'previous', ArrowDown: 'next', Home: 'first', End: 'last' } as Record<string, RowMove>)[key];
}

/** The index a move lands on in a list of `length` rows, clamped at the ends. */
export function movedIndex(at: number, move: RowMove, length: number): number {
  if (length === 0) return -1;
  const to = move === 'first' ? 0 : move === 'last' ? length - 1 : at + (move === 'next' ? 1 : -1);
  return Math.min(Math.max(to, 0), length - 1);
}

// Arrow keys, Home and End move the focus among the buttons of a grid of `columns` columns.
export function gridKeys(root: HTMLElement, columns: number) {
  let width = columns;
  const keydown = (event: KeyboardEvent) => {
    const buttons = [...root.querySelectorAll<HTMLButtonElement>('button')];
    const at = buttons.indexOf(document.activeElement as HTMLButtonElement);
    if (at < 0) return;
    const step = { ArrowRight: 1, ArrowLeft: -1, ArrowDown: width, ArrowUp: -width, Home: -at, End: buttons.length - 1 - at }[event.key];
    if (step === undefined) return;
    event.preventDefault();
    buttons[Math.max(0, Math.min(buttons.length - 1, at + step))]?.focus();
  };
  root.addEventListener('keydown', keydown);
  return {
    update(next: number) {
      width = next;
    },
    destroy() {
      root.removeEventListener('keydown', keydown);
    },
  };
}

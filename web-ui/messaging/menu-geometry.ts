// Where a message menu opens: at the press point, moved so its box stays 8 px inside the window.

const MARGIN = 8;

export interface MenuItem {
  id: string;
  label: string;
  danger?: boolean;
  /** An outside address, opened in the browser. */
  href?: string;
  run?: () => void;
}

/** The expected box before the menu is measured: 200 wide (narrower on small windows), up to 320 high. */
export function expectedMenuSize(viewportWidth: number, viewportHeight: number): { width: number; height: number } {
  return { width: viewportWidth <= 768 ? Math.min(220, viewportWidth - 2 * MARGIN) : 200, height: Math.min(320, viewportHeight - 2 * MARGIN) };
}

export function clampMenu(
  x: number,
  y: number,
  viewportWidth: number,
  viewportHeight: number,
  width = expectedMenuSize(viewportWidth, viewportHeight).width,
  height = expectedMenuSize(viewportWidth, viewportHeight).height,
): { left: number; top: number } {
  const left = Math.max(MARGIN, Math.min(x, viewportWidth - width - MARGIN));
  const top = Math.max(MARGIN, Math.min(y, viewportHeight - height - MARGIN));
  return { left, top };
}

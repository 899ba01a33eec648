// The colour names are drawn on: chosen name colours are fitted to it (shell/name-style.ts), so it
// is read from the page, and read again when the theme changes under an open chat.

type Rgb = [number, number, number];

export function parseColour(text: string): Rgb | undefined {
  const hex = /^#?([0-9a-f]{6})$/i.exec(text.trim())?.[1];
  if (hex) return [0, 2, 4].map((i) => parseInt(hex.slice(i, i + 2), 16)) as Rgb;
  const rgb = /^rgba?\(\s*(\d+)[,\s]+(\d+)[,\s]+(\d+)/i.exec(text.trim());
  return rgb ? [Number(rgb[1]), Number(rgb[2]), Number(rgb[3])] : undefined;
}

/** The first opaque background at or behind `element`. */
export function backgroundBehind(element: HTMLElement | undefined): Rgb | undefined {
  for (let node: HTMLElement | null = element ?? null; node; node = node.parentElement) {
    const css = getComputedStyle(node).backgroundColor;
    if (!css || css === 'transparent' || /^rgba\(.*,\s*0\)$/.test(css)) continue;
    return parseColour(css);
  }
  return undefined;
}

/** Tells `changed` the background behind `element` now and after every change of theme or light/dark mode. */
export function followBackground(element: HTMLElement, changed: (background: Rgb | undefined) => void): () => void {
  changed(backgroundBehind(element));
  const observer = new MutationObserver(() => changed(backgroundBehind(element)));
  observer.observe(document.documentElement, { attributes: true, attributeFilter: ['data-theme', 'data-mode'] });
  return () => observer.disconnect();
}

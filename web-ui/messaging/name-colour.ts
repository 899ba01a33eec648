// The colour names are drawn on: chosen name colours are fitted to it (shell/name-style.ts), so it
// is read from the page, and read again when the theme changes under an open chat.
import { contrastRatio } from '../shell/name-style.ts';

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

/** `css` (an rgb() or rgba() colour as the page computes it) laid over `base`. */
export function over(css: string, base: Rgb): Rgb | undefined {
  const top = parseColour(css);
  if (!top) return undefined;
  const alpha = Number(/^rgba\(.*,\s*([\d.]+)\s*\)$/.exec(css.trim())?.[1] ?? 1);
  return top.map((v, i) => base[i] + (v - base[i]) * alpha) as Rgb;
}

// How far a surface is from the middle where black and white text read equally (as the fitting sees it).
const fromMiddle = (rgb: Rgb) => Math.abs(contrastRatio(rgb, [0, 0, 0]) * 0.05 - 0.05 - 0.18);

/**
 * The surface names must read on behind `element`: its background, or the tint a hovered or focused
 * row lays over it (`--surface-hover`) when that is the harder one. A colour fitted to the harder
 * surface reads on both, as both lean the same way.
 */
export function nameSurface(element: HTMLElement): Rgb | undefined {
  const base = backgroundBehind(element);
  if (!base) return undefined;
  const probe = document.createElement('div');
  probe.style.cssText = 'position: absolute; visibility: hidden; background-color: var(--surface-hover)';
  element.append(probe);
  const tint = getComputedStyle(probe).backgroundColor;
  probe.remove();
  const hovered = tint ? over(tint, base) : undefined;
  return hovered && fromMiddle(hovered) < fromMiddle(base) ? hovered : base;
}

/** Tells `changed` the surface names are drawn on behind `element` now and after every change of theme or light/dark mode. */
export function followBackground(element: HTMLElement, changed: (background: Rgb | undefined) => void): () => void {
  changed(nameSurface(element));
  const observer = new MutationObserver(() => changed(nameSurface(element)));
  observer.observe(document.documentElement, { attributes: true, attributeFilter: ['data-theme', 'data-mode'] });
  return () => observer.disconnect();
}

// How a user's display name is painted: a plain colour, or a gradient when two colours differ,
// plus an optional animated effect.
import type { User } from '../foundation/operations.ts';

function colour(value: string | undefined): string | undefined {
  if (!value) return undefined;
  return /^[0-9a-f]{3,8}$/i.test(value) ? `#${value}` : /^#[0-9a-f]{3,8}$/i.test(value) ? value : undefined;
}

type Rgb = [number, number, number];

/** "#abc", "#aabbcc" or "#aabbccdd" as RGB (alpha ignored); undefined for anything else. */
export function parseHex(hex: string): Rgb | undefined {
  const digits = hex.trim().replace(/^#/, '');
  if (!/^([0-9a-f]{3}|[0-9a-f]{6}|[0-9a-f]{8})$/i.test(digits)) return undefined;
  const full = digits.length === 3 ? digits.replace(/./g, '$&$&') : digits.slice(0, 6);
  return [0, 2, 4].map((i) => parseInt(full.slice(i, i + 2), 16)) as Rgb;
}

const luminance = (rgb: Rgb) =>
  rgb.map((v) => {
    const c = v / 255;
    return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
  }).reduce((sum, c, i) => sum + c * [0.2126, 0.7152, 0.0722][i], 0);

export function contrastRatio(a: Rgb, b: Rgb): number {
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

const hex = (rgb: Rgb) => `#${rgb.map((v) => Math.round(v).toString(16).padStart(2, '0')).join('')}`;

/**
 * A chosen name colour moved towards white (on a dark surface) or black (on a light one) just
 * far enough to read at 4.5:1 there. Users pick their colour on one theme; others read it on theirs.
 * `halo` is how much of the name's own colour a glow lays over the surface behind the letters.
 */
export function readableOn(colourHex: string, surface: Rgb, halo = 0): string {
  const rgb = parseHex(colourHex);
  const reads = (text: Rgb) => contrastRatio(text, surface.map((v, i) => v + (text[i] - v) * halo) as Rgb) >= 4.5;
  if (!rgb || reads(rgb)) return colourHex;
  const target: Rgb = luminance(surface) < 0.18 ? [255, 255, 255] : [0, 0, 0];
  for (let step = 1; step <= 20; step++) {
    const mixed = rgb.map((v, i) => v + (target[i] - v) * (step / 20)) as Rgb;
    if (reads(mixed)) return hex(mixed);
  }
  return hex(target);
}

// A glow is a blurred copy of the name in its own colour: a checker (and the eye) sees up to
// about this much of it under the letters, so the colour must read on that, not on the bare surface.
const GLOW_HALO = 0.3;

export function nameStyle(
  user: Pick<User, 'nameColor' | 'nameColor2' | 'nameGradientDirection' | 'nameEffect'>,
  /** The surface the name is drawn on, as "#rrggbb" or RGB; chosen colours are kept readable on it. */
  surface?: string | Rgb,
): { style: string; effectClass: string } {
  const background = typeof surface === 'string' ? parseHex(surface) : surface;
  const halo = user.nameEffect === 'glow' ? GLOW_HALO : 0;
  const fit = (value: string | undefined) => (value && background ? readableOn(value, background, halo) : value);
  const first = fit(colour(user.nameColor));
  const second = fit(colour(user.nameColor2));
  const wanted = user.nameGradientDirection ?? '';
  const direction = /^to (left|right|top|bottom)( (left|right|top|bottom))?$|^\d{1,3}deg$/.test(wanted) ? wanted : 'to right';
  let style = '';
  if (first && second && first.toLowerCase() !== second.toLowerCase()) {
    style = `background: linear-gradient(${direction}, ${first}, ${second}); -webkit-background-clip: text; background-clip: text; color: transparent;`;
  } else if (first) {
    style = `color: ${first};`;
  }
  const effect = user.nameEffect;
  return { style, effectClass: effect === 'glow' || effect === 'shimmer' || effect === 'rainbow' ? `name-${effect}` : '' };
}

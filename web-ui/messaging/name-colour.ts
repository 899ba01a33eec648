// A user's name colour, moved toward black or white just far enough to read on the background
// it is drawn on (4.5:1, the contrast normal text needs); colours that already read stay as chosen.

type Rgb = [number, number, number];

export function parseColour(text: string): Rgb | undefined {
  const hex = /^#?([0-9a-f]{6})$/i.exec(text.trim())?.[1];
  if (hex) return [0, 2, 4].map((i) => parseInt(hex.slice(i, i + 2), 16)) as Rgb;
  const rgb = /^rgba?\(\s*(\d+)[,\s]+(\d+)[,\s]+(\d+)/i.exec(text.trim());
  return rgb ? [Number(rgb[1]), Number(rgb[2]), Number(rgb[3])] : undefined;
}

function luminance([r, g, b]: Rgb): number {
  const channel = (v: number) => {
    const s = v / 255;
    return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
  };
  return 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b);
}

export function contrast(a: Rgb, b: Rgb): number {
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

const hex = (c: Rgb) => '#' + c.map((v) => Math.round(v).toString(16).padStart(2, '0')).join('');

/** `colour` (six hex digits, with or without "#") as it should be drawn on `background`. */
export function readableColour(colour: string, background: Rgb, minimum = 4.5): string | undefined {
  const start = parseColour(colour);
  if (!start) return undefined;
  // Above 0.18 black gives the more contrast: on a mid grey only black can reach 4.5:1.
  const target: Rgb = luminance(background) >= 0.18 ? [0, 0, 0] : [255, 255, 255];
  for (let step = 0; step <= 20; step++) {
    const t = step / 20;
    const mixed = start.map((v, i) => v + (target[i] - v) * t) as Rgb;
    if (contrast(mixed, background) >= minimum) return hex(mixed);
  }
  return hex(target);
}

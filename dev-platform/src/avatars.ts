import {
  BLACK, Canvas, WHITE, above, box, circle, darker, ellipse, hex, hsl, intersect, lighter, mix, outline, randomFrom, rotated, subtract, toHex, under, union,
  type Rgb,
} from './paint.ts';

/** How a person's portrait looks; colours are 6 hex digits. */
export interface Look {
  kind?: 'person' | 'robot' | 'guest';
  skin: string;
  hair: string;
  hairStyle: 'short' | 'buzz' | 'long' | 'bob' | 'bun' | 'ponytail' | 'curly' | 'mohawk';
  glasses?: boolean;
  beard?: boolean;
}

const SKINS = ['ffdbac', 'f1c27d', 'e0ac69', 'c68642', '8d5524'];
const HAIRS = ['2b2b2b', '5b3a29', 'a0522d', 'c99a3c', 'e8590c', '868e96', '7048e8'];
const STYLES: Look['hairStyle'][] = ['short', 'buzz', 'long', 'bob', 'bun', 'ponytail', 'curly', 'mohawk'];

/** A look and accent colour for someone the demo world does not know, the same for the same name. */
export function lookFor(name: string): { look: Look; color: string } {
  const random = randomFrom(name);
  const pick = <T>(list: readonly T[]) => list[Math.floor(random() * list.length)];
  const look: Look = { skin: pick(SKINS), hair: pick(HAIRS), hairStyle: pick(STYLES), glasses: random() < 0.3, beard: random() < 0.2 };
  return { look, color: toHex(hsl(Math.floor(random() * 360), 2 / 3, 0.55)) };
}

function background(canvas: Canvas, accent: Rgb): void {
  canvas.gradient([[0, lighter(accent, 0.55)], [1, lighter(accent, 0.8)]]);
  canvas.fillCircle(0.5, 0.42, 0.42, lighter(accent, 0.85), 0.35);
}

function person(canvas: Canvas, look: Look, accent: Rgb): void {
  const skin = hex(look.skin);
  const shade = darker(skin, 0.14);
  const hair = hex(look.hair);
  const ink: Rgb = [43, 33, 24];
  const headY = 0.47;

  // Shoulders, collar and neck.
  canvas.fill(ellipse(0.5, 1.08, 0.37, 0.31), darker(accent, 0.12), 1, [0.1, 0.75, 0.9, 1]);
  canvas.fill(intersect(ellipse(0.5, 0.8, 0.1, 0.07), under(0.78)), lighter(accent, 0.3), 1, [0.38, 0.72, 0.62, 0.9]);
  canvas.fillBox(0.5, 0.74, 0.068, 0.08, shade, 0.03);

  // Hair that falls behind the head.
  if (look.hairStyle === 'long') canvas.fillBox(0.5, 0.6, 0.245, 0.24, hair, 0.12);
  if (look.hairStyle === 'bob') canvas.fillBox(0.5, 0.5, 0.25, 0.17, hair, 0.11);
  if (look.hairStyle === 'ponytail') canvas.fill(rotated(ellipse(0.72, 0.5, 0.06, 0.16), 0.72, 0.4, -0.35), hair, 1, [0.6, 0.3, 0.9, 0.7]);
  if (look.hairStyle === 'bun') canvas.fillCircle(0.5, 0.19, 0.085, hair);

  // Ears and head.
  canvas.fillCircle(0.295, headY + 0.02, 0.042, shade);
  canvas.fillCircle(0.705, headY + 0.02, 0.042, shade);
  canvas.fill(ellipse(0.5, headY, 0.2, 0.235), skin, 1, [0.28, 0.22, 0.72, 0.72]);

  // Hair on top.
  const cap = (depth: number, thickness = 0.19) => intersect(ellipse(0.5, headY - 0.06, 0.215, thickness + 0.04), above(headY - 0.235 + depth));
  const crown = [0.25, 0.1, 0.75, 0.5] as const;
  const top: Record<Look['hairStyle'], () => void> = {
    short: () => canvas.fill(union(cap(0.13), circle(0.36, 0.36, 0.07)), hair, 1, crown),
    buzz: () => canvas.fill(cap(0.09), hair, 0.85, crown),
    long: () => canvas.fill(union(cap(0.14), circle(0.4, 0.35, 0.08), circle(0.6, 0.35, 0.08)), hair, 1, crown),
    bob: () => canvas.fill(union(cap(0.15), box(0.5, 0.33, 0.19, 0.05, 0.05)), hair, 1, crown),
    bun: () => canvas.fill(cap(0.12), hair, 1, crown),
    ponytail: () => canvas.fill(union(cap(0.13), circle(0.62, 0.34, 0.075)), hair, 1, crown),
    curly: () => {
      canvas.fill(cap(0.12), hair, 1, crown);
      for (let k = 0; k <= 8; k++) {
        const a = Math.PI * (1.05 + (k / 8) * 0.9);
        canvas.fillCircle(0.5 + Math.cos(a) * 0.2, headY - 0.04 + Math.sin(a) * 0.22, 0.07, hair);
      }
    },
    mohawk: () => {
      canvas.fill(cap(0.08), hair, 0.6, crown);
      canvas.fillBox(0.5, 0.235, 0.045, 0.1, hair, 0.045);
    },
  };
  top[look.hairStyle]();

  // Face.
  const brow = darker(hair, 0.2);
  for (const side of [-1, 1]) {
    const x = 0.5 + side * 0.077;
    canvas.fillBox(x, 0.43, 0.036, 0.009, brow, 0.009);
    canvas.fillCircle(x, 0.485, 0.023, ink);
    canvas.fillCircle(x + 0.008, 0.477, 0.007, WHITE, 0.9);
    canvas.fillCircle(0.5 + side * 0.125, 0.555, 0.036, [255, 120, 130], 0.25);
  }
  canvas.fill(ellipse(0.5, 0.535, 0.016, 0.022), darker(skin, 0.25), 0.55, [0.47, 0.5, 0.53, 0.57]);
  if (look.beard) {
    const beard = subtract(intersect(ellipse(0.5, 0.58, 0.2, 0.16), under(0.545)), ellipse(0.5, 0.615, 0.055, 0.028));
    canvas.fill(beard, hair, 0.95, [0.28, 0.5, 0.72, 0.76]);
  }
  const smile = intersect(outline(circle(0.5, 0.56, 0.062), 0.016), under(0.585));
  canvas.fill(smile, darker(ink, 0.1), 1, [0.42, 0.58, 0.58, 0.64]);
  if (look.glasses) {
    const frame = darker(accent, 0.5);
    canvas.fill(union(outline(circle(0.423, 0.485, 0.05), 0.012), outline(circle(0.577, 0.485, 0.05), 0.012), box(0.5, 0.48, 0.03, 0.005)), frame, 1, [0.35, 0.42, 0.65, 0.55]);
  }
}

function robot(canvas: Canvas, look: Look): void {
  const metal = hex(look.skin);
  const glow = hex(look.hair);
  canvas.fill(ellipse(0.5, 1.08, 0.34, 0.3), darker(metal, 0.25), 1, [0.1, 0.75, 0.9, 1]);
  canvas.fillBox(0.5, 0.74, 0.06, 0.08, darker(metal, 0.35));
  canvas.fillBox(0.5, 0.2, 0.012, 0.07, darker(metal, 0.3));
  canvas.fillCircle(0.5, 0.13, 0.04, glow);
  for (const side of [-1, 1]) canvas.fillBox(0.5 + side * 0.265, 0.47, 0.03, 0.065, darker(metal, 0.2), 0.015);
  canvas.fillBox(0.5, 0.47, 0.245, 0.21, darker(metal, 0.18), 0.07);
  canvas.fillBox(0.5, 0.465, 0.23, 0.195, metal, 0.06);
  canvas.fillBox(0.5, 0.48, 0.18, 0.12, [33, 37, 41], 0.045);
  for (const side of [-1, 1]) {
    canvas.fillCircle(0.5 + side * 0.075, 0.46, 0.045, glow, 0.25);
    canvas.fillCircle(0.5 + side * 0.075, 0.46, 0.03, glow);
  }
  canvas.fillBox(0.5, 0.545, 0.06, 0.011, lighter(glow, 0.2), 0.01);
}

function guest(canvas: Canvas, look: Look): void {
  const shape = hex(look.hair);
  canvas.fill(ellipse(0.5, 1.05, 0.34, 0.3), shape, 1, [0.1, 0.7, 0.9, 1]);
  canvas.fillCircle(0.5, 0.44, 0.17, shape);
}

/** The platform's own picture (system notifications): a Q on the brand's violet. */
export function paintLogo(size: number): Canvas {
  const canvas = new Canvas(size, size);
  const violet = hex('7048e8');
  canvas.gradient([[0, lighter(violet, 0.15)], [1, darker(violet, 0.25)]]);
  const ring = outline(circle(0.5, 0.47, 0.2), 0.09);
  const tail = rotated(box(0.66, 0.66, 0.1, 0.04, 0.03), 0.66, 0.66, Math.PI / 4);
  canvas.fill(union(ring, tail), WHITE, 1, [0.15, 0.15, 0.85, 0.85]);
  return canvas;
}

/** A head-and-shoulders portrait on the person's accent colour. */
export function paintPortrait(look: Look, accentHex: string, size: number): Canvas {
  const canvas = new Canvas(size, size);
  const accent = hex(accentHex);
  background(canvas, look.kind === 'guest' ? mix(accent, BLACK, 0.05) : accent);
  if (look.kind === 'robot') robot(canvas, look);
  else if (look.kind === 'guest') guest(canvas, look);
  else person(canvas, look, accent);
  return canvas;
}

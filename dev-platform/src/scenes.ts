import { Canvas, darker, hex, hsl, lighter, mix, polygon, randomFrom, subtract, circle, type Rgb } from './paint.ts';

/** Pictures for the demo world's posts, painted from a name such as "sunset-2": same name, same picture. */
export type SceneKind = 'sunset' | 'night' | 'lake' | 'forest' | 'board' | 'sprite' | 'shapes';
const KINDS: readonly SceneKind[] = ['sunset', 'night', 'lake', 'forest', 'board', 'sprite', 'shapes'];

/** Full-size pixels of a scene; pixel art and boards are square, the rest are landscape. */
export function sceneSize(name: string): [number, number] {
  const kind = name.split('-')[0];
  return kind === 'sprite' || kind === 'board' ? [1000, 1000] : [1600, 1000];
}

export function isScene(name: string): boolean {
  return KINDS.includes(name.split('-')[0] as SceneKind) && /^[a-z]+-\d{1,4}$/.test(name);
}

type Random = () => number;

/** A ridge line across the picture: a few sine waves of random phase around `base`. */
function ridge(random: Random, base: number, height: number): (x: number) => number {
  const waves = [0, 1, 2].map((k) => ({ f: (k + 1) * (2 + random() * 3), p: random() * 6.3, a: height / (k + 1.5) }));
  return (x) => base - waves.reduce((sum, w) => sum + w.a * (0.5 + 0.5 * Math.sin(x * w.f + w.p)), 0);
}

function pine(canvas: Canvas, x: number, ground: number, height: number, color: Rgb): void {
  const w = height * 0.32;
  for (let tier = 0; tier < 3; tier++) {
    const bottom = ground - tier * height * 0.26;
    const top = bottom - height * 0.5;
    const half = w * (1 - tier * 0.22);
    canvas.fill(polygon([[x - half, bottom], [x + half, bottom], [x, top]]), color, 1, [x - half, top, x + half, bottom]);
  }
}

function sunset(canvas: Canvas, random: Random): void {
  const horizon = 0.62;
  canvas.gradient([[0, hex('2b1a5c')], [0.3, hex('8f3b76')], [0.5, hex('f07b3f')], [horizon, hex('ffd166')]]);
  const sx = 0.4 + random() * (canvas.w - 0.8);
  for (const [r, o] of [[0.3, 0.12], [0.2, 0.2], [0.13, 0.35]] as const) canvas.fillCircle(sx, horizon - 0.06, r, hex('fff3b0'), o);
  canvas.fillCircle(sx, horizon - 0.06, 0.09, hex('fff7d6'));
  const layers = ['7b3f6e', '5a2d5c', '3b1f47', '24142f'].map(hex);
  layers.forEach((color, k) => {
    const top = ridge(random, horizon + 0.04 + k * 0.1, 0.22 - k * 0.03);
    canvas.fillBetween(top, color);
  });
}

function night(canvas: Canvas, random: Random): void {
  canvas.gradient([[0, hex('0b1026')], [0.7, hex('1c2a5a')], [1, hex('2d3f7a')]]);
  for (let k = 0; k < 160; k++) canvas.fillCircle(random() * canvas.w, random() * 0.7, 0.002 + random() * 0.004, hex('fdfdf0'), 0.4 + random() * 0.6);
  const mx = 0.3 + random() * (canvas.w - 0.6);
  canvas.fillCircle(mx, 0.2, 0.17, hex('fdf6d8'), 0.08);
  canvas.fill(subtract(circle(mx, 0.2, 0.09), circle(mx + 0.04, 0.18, 0.08)), hex('fdf6d8'), 1, [mx - 0.1, 0.1, mx + 0.1, 0.3]);
  let x = -0.02;
  while (x < canvas.w) {
    const w = 0.06 + random() * 0.1;
    const top = 0.55 + random() * 0.3;
    const body = mix(hex('11162e'), hex('1e2547'), random());
    canvas.fillBox(x + w / 2, (top + 1) / 2 + 0.01, w / 2 - 0.003, (1 - top) / 2 + 0.01, body);
    for (let wy = top + 0.03; wy < 0.98; wy += 0.035) {
      for (let wx = x + 0.015; wx < x + w - 0.012; wx += 0.022) {
        if (random() < 0.32) canvas.fillBox(wx, wy, 0.005, 0.008, hex('ffd479'), 0, 0.6 + random() * 0.4);
      }
    }
    x += w;
  }
}

function lake(canvas: Canvas, random: Random): void {
  const shore = 0.55;
  canvas.gradient([[0, hex('74b9ff')], [shore, hex('dff3ff')], [shore + 0.001, hex('4c8fb5')], [1, hex('1f4e6b')]]);
  canvas.fillCircle(0.25 + random() * 0.4, 0.16, 0.06, hex('fffbe6'));
  const far = ridge(random, shore, 0.2);
  canvas.fillBetween(far, hex('8fa9c4'), 1, () => shore);
  // Its reflection in the water.
  canvas.fillBetween(() => shore, hex('8fa9c4'), 0.35, (x) => 2 * shore - far(x));
  for (let x = 0.02; x < canvas.w; x += 0.05 + random() * 0.06) pine(canvas, x, shore + 0.01, 0.08 + random() * 0.07, hex('244b3c'));
  for (let k = 0; k < 40; k++) canvas.fillBox(random() * canvas.w, shore + 0.05 + random() * 0.4, 0.03 + random() * 0.06, 0.0025, hex('d6ecf7'), 0.002, 0.35);
}

function forest(canvas: Canvas, random: Random): void {
  canvas.gradient([[0, hex('fbe7a1')], [0.45, hex('f8f4d8')], [1, hex('cfe8c0')]]);
  canvas.fillCircle(canvas.w * (0.2 + random() * 0.6), 0.25, 0.1, hex('fff6cf'));
  const greens = ['a3c9a8', '6fa67a', '3f7d58', '1f4d36'].map(hex);
  greens.forEach((color, k) => {
    const base = 0.5 + k * 0.13;
    canvas.fillBetween(ridge(random, base, 0.12), color);
    const count = 6 + k * 4;
    for (let t = 0; t < count; t++) pine(canvas, random() * canvas.w, base + 0.05, 0.1 + k * 0.06 + random() * 0.05, darker(color, 0.25));
  });
}

const QUADREX_COLS = 7;
const QUADREX_ROWS = 6;

function board(canvas: Canvas, random: Random): void {
  canvas.gradient([[0, hex('2f3a56')], [1, hex('1b2236')]]);
  const blue = hex('3b5bdb');
  const cell = 0.115;
  const left = 0.5 - (QUADREX_COLS * cell) / 2;
  const top = 0.5 - (QUADREX_ROWS * cell) / 2 + 0.03;
  canvas.fillBox(0.5, top + (QUADREX_ROWS * cell) / 2, (QUADREX_COLS * cell) / 2 + 0.03, (QUADREX_ROWS * cell) / 2 + 0.03, darker(blue, 0.3), 0.04);
  canvas.fillBox(0.5, top + (QUADREX_ROWS * cell) / 2 - 0.006, (QUADREX_COLS * cell) / 2 + 0.025, (QUADREX_ROWS * cell) / 2 + 0.025, blue, 0.035);
  const pieces = [hex('ff6b6b'), hex('ffd43b')];
  for (let c = 0; c < QUADREX_COLS; c++) {
    const height = Math.floor(random() * (QUADREX_ROWS + 1));
    for (let r = 0; r < QUADREX_ROWS; r++) {
      const cx = left + (c + 0.5) * cell;
      const cy = top + (r + 0.5) * cell;
      const filled = QUADREX_ROWS - r <= height;
      const color = filled ? pieces[Math.floor(random() * 2)] : hex('141a2b');
      canvas.fillCircle(cx, cy, cell * 0.4, darker(blue, 0.45));
      canvas.fillCircle(cx, cy, cell * 0.36, color);
      if (filled) canvas.fillCircle(cx - cell * 0.1, cy - cell * 0.1, cell * 0.1, lighter(color, 0.5), 0.5);
    }
  }
}

/** 12 × 12 sprites; letters index the palette, dots are empty. */
const SPRITES: { palette: Record<string, string>; rows: string[] }[] = [
  {
    palette: { k: '1b3b2f', g: '51cf66', l: 'b2f2bb', w: 'ffffff' },
    rows: [
      '............', '....kkkk....', '..kkggggkk..', '.kggllgggk..', '.kglggggggk.', 'kggwkggwkggk',
      'kggkkggkkggk', 'kggggggggggk', 'kgggkkkkgggk', '.kggggggggk.', '..kkkkkkkk..', '............',
    ],
  },
  {
    palette: { k: '3b1f1f', r: 'e03131', w: 'fff5f5', s: 'f1e3c6', d: 'c9b28f' },
    rows: [
      '....kkkk....', '..kkrrrrkk..', '.krrwwrrrrk.', 'krrwwrrwwrrk', 'krrrrrrwwrrk', 'kkkkkkkkkkkk',
      '...kssssk...', '...ksksksk..', '...kssssk...', '...ksdssk...', '...kssssk...', '....kkkk....',
    ],
  },
  {
    palette: { k: '2b1a3a', p: 'cc5de8', l: 'eebefa', y: 'ffd43b' },
    rows: [
      '............', '..kk....kk..', '.kppk..kppk.', 'kpllpkkpppyk', 'kplppppppppk', 'kppppppppppk',
      '.kppppppppk.', '..kppppppk..', '...kppppk...', '....kppk....', '.....kk.....', '............',
    ],
  },
];

function sprite(canvas: Canvas, random: Random, n: number): void {
  const art = SPRITES[(n - 1) % SPRITES.length];
  const hue = ['fff4e6', 'e7f5ff', 'f3f0ff', 'ebfbee'][Math.floor(random() * 4)];
  canvas.gradient([[0, hex(hue)], [1, darker(hex(hue), 0.06)]]);
  const grid = 16;
  for (let y = 0; y < grid; y++) for (let x = 0; x < grid; x++) if ((x + y) % 2 === 0) canvas.fillBox((x + 0.5) / grid, (y + 0.5) / grid, 0.5 / grid, 0.5 / grid, darker(hex(hue), 0.04));
  const px = 0.07;
  const left = 0.5 - (12 * px) / 2;
  canvas.fill((x, y) => Math.sqrt(((x - 0.5) / 1.6) ** 2 + (y - 0.93) ** 2) - 0.2, darker(hex(hue), 0.12), 0.6, [0.1, 0.8, 0.9, 1]);
  art.rows.forEach((row, y) => {
    [...row].forEach((ch, x) => {
      const color = art.palette[ch];
      if (color) canvas.fillBox(left + (x + 0.5) * px, left + (y + 0.5) * px, px / 2, px / 2, hex(color));
    });
  });
}

function shapes(canvas: Canvas, random: Random): void {
  const base = Math.floor(random() * 360);
  const tone = (offset: number, l: number): Rgb => hsl((base + offset) % 360, 0.6, l);
  canvas.gradient([[0, tone(0, 0.22)], [1, tone(40, 0.12)]]);
  for (let k = 0; k < 14; k++) {
    const r = 0.05 + random() * 0.3;
    const x = random() * canvas.w;
    const y = random();
    canvas.fillCircle(x, y, r, tone(random() * 120, 0.45 + random() * 0.3), 0.25 + random() * 0.45);
  }
}

/** Paints the named scene `width` pixels wide. */
export function paintScene(name: string, width: number): Canvas {
  const [fw, fh] = sceneSize(name);
  const canvas = new Canvas(width, Math.max(1, Math.round((width * fh) / fw)));
  const [kind, number] = name.split('-');
  const random = randomFrom(name);
  const painters: Record<SceneKind, () => void> = {
    sunset: () => sunset(canvas, random),
    night: () => night(canvas, random),
    lake: () => lake(canvas, random),
    forest: () => forest(canvas, random),
    board: () => board(canvas, random),
    sprite: () => sprite(canvas, random, Number(number)),
    shapes: () => shapes(canvas, random),
  };
  painters[kind as SceneKind]();
  return canvas;
}

// The board's pictures, drawn here so they ship with the code: white brush strokes for X and O
// (512 × 512) and the grid's hand-drawn lines (1806 × 104 and 104 × 1806).

const svg = (width: number, height: number, body: string) =>
  `data:image/svg+xml,${encodeURIComponent(`<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 ${width} ${height}" width="${width}" height="${height}">${body}</svg>`)}`;

const stroke = 'fill="none" stroke="#fff" stroke-linecap="round" stroke-linejoin="round"';

export const BRUSH_X = svg(512, 512,
  `<path ${stroke} stroke-width="58" d="M112 104 C190 190 300 300 404 410"/>` +
  `<path ${stroke} stroke-width="50" d="M402 98 C330 170 210 300 106 412"/>` +
  `<path ${stroke} stroke-width="16" opacity="0.55" d="M132 92 C210 170 318 282 420 384"/>`);

export const BRUSH_O = svg(512, 512,
  `<path ${stroke} stroke-width="54" d="M262 86 C374 82 432 170 424 262 C416 362 340 428 250 424 C150 420 88 350 90 256 C92 160 166 96 246 92"/>` +
  `<path ${stroke} stroke-width="14" opacity="0.5" d="M250 112 C340 108 400 180 398 262"/>`);

export const LINE_H = svg(1806, 104, `<path ${stroke} stroke-width="30" opacity="0.85" d="M30 56 C420 44 900 62 1320 50 C1540 44 1680 58 1776 52"/>`);

export const LINE_V = svg(104, 1806, `<path ${stroke} stroke-width="30" opacity="0.85" d="M52 30 C60 420 44 900 56 1320 C62 1540 48 1680 54 1776"/>`);

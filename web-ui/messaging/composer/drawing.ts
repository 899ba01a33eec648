// The drawing editor's document: strokes and shapes over an optional picture, with undo and redo.
// Drawn marks live on their own layer, so the eraser takes marks away and never the picture.

export type DrawTool = 'pen' | 'marker' | 'eraser' | 'line' | 'rectangle' | 'ellipse';

export interface Point {
  x: number;
  y: number;
}

export interface Mark {
  tool: DrawTool;
  colour: string;
  size: number;
  points: Point[];
}

/** A mark, or the whole layer wiped (so wiping can be undone too). */
export type Step = Mark | { clear: true };

export const UNDO_DEPTH = 100;

export class Drawing {
  private done: Step[] = [];
  private undone: Step[] = [];
  /** The mark being drawn; not yet a step. */
  current: Mark | undefined;

  constructor(
    readonly width: number,
    readonly height: number,
  ) {}

  get steps(): readonly Step[] {
    return this.done;
  }

  get canUndo(): boolean {
    return this.done.length > 0 || this.current !== undefined;
  }

  get canRedo(): boolean {
    return this.undone.length > 0;
  }

  /** Whether anything would show on the layer. */
  get marked(): boolean {
    const last = lastWipe(this.done);
    return this.done.length - 1 > last || this.current !== undefined;
  }

  begin(tool: DrawTool, colour: string, size: number, at: Point): void {
    this.current = { tool, colour, size, points: [this.inside(at)] };
  }

  /** Pens keep every point; shapes only their first and latest. */
  extend(at: Point): void {
    const mark = this.current;
    if (!mark) return;
    const p = this.inside(at);
    if (isShape(mark.tool)) mark.points = [mark.points[0], p];
    else mark.points.push(p);
  }

  end(): void {
    if (!this.current) return;
    this.push(this.current);
    this.current = undefined;
  }

  clear(): void {
    this.current = undefined;
    if (this.marked) this.push({ clear: true });
  }

  undo(): void {
    if (this.current) {
      this.current = undefined;
      return;
    }
    const step = this.done.pop();
    if (step) this.undone.push(step);
  }

  redo(): void {
    const step = this.undone.pop();
    if (step) this.done.push(step);
  }

  private push(step: Step): void {
    this.done.push(step);
    if (this.done.length > UNDO_DEPTH) this.done.shift();
    this.undone = [];
  }

  private inside(p: Point): Point {
    return { x: Math.max(0, Math.min(this.width, p.x)), y: Math.max(0, Math.min(this.height, p.y)) };
  }
}

function lastWipe(steps: readonly Step[]): number {
  for (let i = steps.length - 1; i >= 0; i--) if ('clear' in steps[i]) return i;
  return -1;
}

const isShape = (tool: DrawTool) => tool === 'line' || tool === 'rectangle' || tool === 'ellipse';

/** Draws the marks layer: everything after the last wipe, then the mark in progress. */
export function drawMarks(g: CanvasRenderingContext2D, drawing: Drawing): void {
  g.clearRect(0, 0, drawing.width, drawing.height);
  const steps = drawing.steps;
  const from = lastWipe(steps) + 1;
  for (const step of steps.slice(from)) drawMark(g, step as Mark);
  if (drawing.current) drawMark(g, drawing.current);
}

function drawMark(g: CanvasRenderingContext2D, mark: Mark): void {
  const first = mark.points[0];
  const last = mark.points[mark.points.length - 1];
  g.save();
  g.globalCompositeOperation = mark.tool === 'eraser' ? 'destination-out' : 'source-over';
  g.globalAlpha = mark.tool === 'marker' ? 0.4 : 1;
  g.strokeStyle = mark.colour;
  g.fillStyle = mark.colour;
  g.lineWidth = mark.tool === 'marker' ? mark.size * 3 : mark.size;
  g.lineCap = 'round';
  g.lineJoin = 'round';
  g.beginPath();
  if (mark.tool === 'rectangle') g.rect(first.x, first.y, last.x - first.x, last.y - first.y);
  else if (mark.tool === 'ellipse') {
    g.ellipse((first.x + last.x) / 2, (first.y + last.y) / 2, Math.abs(last.x - first.x) / 2, Math.abs(last.y - first.y) / 2, 0, 0, Math.PI * 2);
  } else if (mark.points.length === 1) {
    // A click leaves a dot.
    g.arc(first.x, first.y, g.lineWidth / 2, 0, Math.PI * 2);
    g.fill();
    g.restore();
    return;
  } else {
    g.moveTo(first.x, first.y);
    for (const p of mark.points.slice(1)) g.lineTo(p.x, p.y);
  }
  g.stroke();
  g.restore();
}

/** The edited file's name: the original's without its extension, plus the exported type's. */
export function editedFileName(original: string, type: string): string {
  const base = original.replace(/\.[^./\\]*$/, '') || 'drawing';
  return `${base}${type === 'image/jpeg' ? '.jpg' : type === 'image/webp' ? '.webp' : '.png'}`;
}

/** The type an edit is exported as: JPEG and WebP stay themselves, anything else becomes PNG. */
export function exportType(original: string): string {
  return original === 'image/jpeg' || original === 'image/webp' ? original : 'image/png';
}

/** A canvas size for a picture: its own, made smaller to fit `max` on its longer side. */
export function fitSize(width: number, height: number, max = 2048): { width: number; height: number } {
  const scale = Math.min(1, max / Math.max(width, height, 1));
  return { width: Math.max(1, Math.round(width * scale)), height: Math.max(1, Math.round(height * scale)) };
}

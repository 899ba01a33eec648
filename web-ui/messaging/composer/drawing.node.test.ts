import { describe, expect, it } from 'vitest';
import { Drawing, editedFileName, exportType, fitSize, UNDO_DEPTH } from './drawing.ts';

const stroke = (d: Drawing, x: number) => {
  d.begin('pen', '#000', 4, { x, y: 0 });
  d.extend({ x: x + 5, y: 5 });
  d.end();
};

describe('drawing steps', () => {
  it('undoes and redoes marks and a wipe; a new mark ends the redo', () => {
    const d = new Drawing(100, 100);
    stroke(d, 1);
    stroke(d, 2);
    d.clear();
    expect(d.marked).toBe(false);
    d.undo();
    expect([d.steps.length, d.marked]).toEqual([2, true]);
    d.undo();
    d.redo();
    expect(d.steps.length).toBe(2);
    expect(d.canRedo).toBe(true);
    stroke(d, 3);
    expect(d.canRedo).toBe(false);
    // Wiping an empty layer adds nothing to undo.
    const empty = new Drawing(10, 10);
    empty.clear();
    expect(empty.canUndo).toBe(false);
  });

  it('undo during a stroke drops that stroke only, and keeps at most the undo depth', () => {
    const d = new Drawing(100, 100);
    for (let i = 0; i < UNDO_DEPTH + 5; i++) stroke(d, i);
    d.begin('pen', '#000', 4, { x: 0, y: 0 });
    d.undo();
    expect([d.current, d.steps.length]).toEqual([undefined, UNDO_DEPTH]);
  });

  it('keeps shapes to their two corners and every point inside the canvas', () => {
    const d = new Drawing(50, 40);
    d.begin('rectangle', '#f00', 2, { x: -10, y: 5 });
    d.extend({ x: 20, y: 20 });
    d.extend({ x: 90, y: 90 });
    d.end();
    expect((d.steps[0] as { points: unknown }).points).toEqual([{ x: 0, y: 5 }, { x: 50, y: 40 }]);
  });
});

describe('exported files', () => {
  it.each([
    ['photo.jpeg', 'image/jpeg', 'photo.jpg', 'image/jpeg'],
    ['shot.webp', 'image/webp', 'shot.webp', 'image/webp'],
    ['anim.gif', 'image/gif', 'anim.png', 'image/png'],
    ['my.holiday.PNG', 'image/png', 'my.holiday.png', 'image/png'],
    ['', 'image/png', 'drawing.png', 'image/png'],
  ])('%s (%s) → %s as %s', (name, type, wantName, wantType) => {
    expect(exportType(type)).toBe(wantType);
    expect(editedFileName(name, exportType(type))).toBe(wantName);
  });

  it.each([
    [800, 600, 800, 600],
    [4096, 1024, 2048, 512],
    [1000, 5000, 410, 2048],
  ])('fits %i × %i as %i × %i', (w, h, ww, wh) => {
    expect(fitSize(w, h)).toEqual({ width: ww, height: wh });
  });
});

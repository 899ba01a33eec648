/**
 * Quadrex rules: three in a row on a 3 × 3 board that drops one row after every third move.
 * Pure functions over the match's board text; the README beside this file states the rules.
 */

export type Piece = 'X' | 'O';
export type Cell = Piece | '-';

/** The board as the match record carries it: nine cells, row-major from the top, then the state digit. */
export type BoardText = string;

/** The state digit (the board's tenth character). */
export const IN_PLAY = '0';
export const WON = '1';
export const DRAWN = '2';

/** A match with no line after this many moves is drawn. */
export const MOVE_LIMIT = 60;

export const EMPTY_BOARD: BoardText = '---------0';
export const FIRST_TURN = 1;

export const LINES: readonly (readonly [number, number, number])[] = [
  [0, 1, 2], [3, 4, 5], [6, 7, 8],
  [0, 3, 6], [1, 4, 7], [2, 5, 8],
  [0, 4, 8], [2, 4, 6],
];

const BOARD_PATTERN = /^[XO-]{9}[0-2]$/;

export function isBoardText(value: unknown): value is BoardText {
  return typeof value === 'string' && BOARD_PATTERN.test(value);
}

/** X moves on odd turns, O on even ones. */
export function moverOf(turn: number): Piece {
  return turn % 2 === 1 ? 'X' : 'O';
}

/** The move made on this turn is followed by a drop (the third move since the last one). */
export function dropsAfter(turn: number): boolean {
  return (turn + 1) % 3 === 1;
}

/** Moves left before the next drop, counting the one about to be made (3, 2 or 1). */
export function movesToDrop(turn: number): number {
  return 3 - ((((turn - 1) % 3) + 3) % 3);
}

export function hasLine(cells: readonly string[] | string, piece: Piece): boolean {
  return LINES.some(([a, b, c]) => cells[a] === piece && cells[b] === piece && cells[c] === piece);
}

/** Cells 0–5 move down one row; the bottom row falls away and an empty row enters at the top. */
export function drop(cells: string): string {
  return '---' + cells.slice(0, 6);
}

export type MoveError = 'finished' | 'occupied' | 'out-of-range' | 'wrong-turn';

export interface MoveResult {
  board: BoardText;
  turn: number;
  /** Set when the move completed a line. */
  winner?: Piece;
  drawn: boolean;
  dropped: boolean;
}

export function isFinished(board: BoardText): boolean {
  return board[9] !== IN_PLAY;
}

export function legalSquares(board: BoardText): number[] {
  if (isFinished(board)) return [];
  const squares: number[] = [];
  for (let i = 0; i < 9; i += 1) if (board[i] === '-') squares.push(i);
  return squares;
}

/**
 * Applies `piece` on `square` at `turn`. A line is checked before the drop, so a line completed
 * in the bottom row wins although that row falls away right after.
 */
export function applyMove(board: BoardText, turn: number, square: number, piece: Piece): MoveResult | { error: MoveError } {
  if (isFinished(board)) return { error: 'finished' };
  if (!Number.isInteger(square) || square < 0 || square > 8) return { error: 'out-of-range' };
  if (moverOf(turn) !== piece) return { error: 'wrong-turn' };
  if (board[square] !== '-') return { error: 'occupied' };
  const placed = board.slice(0, square) + piece + board.slice(square + 1, 9);
  const next = turn + 1;
  if (hasLine(placed, piece)) return { board: placed + WON, turn: next, winner: piece, drawn: false, dropped: false };
  const dropped = dropsAfter(turn);
  const cells = dropped ? drop(placed) : placed;
  const drawn = next - FIRST_TURN >= MOVE_LIMIT;
  return { board: cells + (drawn ? DRAWN : IN_PLAY), turn: next, drawn, dropped };
}

/**
 * The whole game, solved backwards from its wins. A position is the nine cells and the turn modulo 6
 * (which side moves, and how many moves remain before the next drop): 3^9 × 6 positions. Each one
 * is a win for the side to move in d moves of its own and the opponent's (d counts plies), a loss in
 * d plies, or a hold (neither side can force a line). Distances are optimal for both sides: the
 * winner takes the shortest way, the loser the longest, so with n moves left before the move limit
 * a position is won within the limit exactly when its distance is at most n.
 */
import { dropsAfter, hasLine, moverOf, type BoardText } from './quadrex.ts';

const BOARDS = 19_683; // 3^9
const PHASES = 6;
const STATES = BOARDS * PHASES;
const POW3 = [1, 3, 9, 27, 81, 243, 729, 2187, 6561];
/** Successor marker: the move completes a line. */
const WINS_NOW = -2;
const ILLEGAL = -1;

export type Outcome = { kind: 'win' | 'loss'; plies: number } | { kind: 'hold' };

export function stateOf(board: BoardText, turn: number): number {
  let index = 0;
  for (let i = 0; i < 9; i += 1) index += (board[i] === 'X' ? 1 : board[i] === 'O' ? 2 : 0) * POW3[i];
  return index * PHASES + (((turn % PHASES) + PHASES) % PHASES);
}

function cellsOf(index: number): string {
  let cells = '';
  for (let i = 0; i < 9; i += 1) {
    const v = Math.floor(index / POW3[i]) % 3;
    cells += v === 1 ? 'X' : v === 2 ? 'O' : '-';
  }
  return cells;
}

export class QuadrexTable {
  /** Per state: 0 unknown (hold), > 0 win in that many plies, < 0 loss in minus that many. */
  private readonly value = new Int16Array(STATES);
  /** Per state and square: the state after the move, WINS_NOW or ILLEGAL. */
  private readonly next = new Int32Array(STATES * 9);

  constructor() {
    this.buildMoves();
    this.solve();
  }

  outcome(board: BoardText, turn: number): Outcome {
    return this.outcomeOfState(stateOf(board, turn));
  }

  /** What the side to move gets after playing `square` (from its own point of view). */
  outcomeAfter(board: BoardText, turn: number, square: number): Outcome | undefined {
    const to = this.next[stateOf(board, turn) * 9 + square];
    if (to === ILLEGAL) return undefined;
    if (to === WINS_NOW) return { kind: 'win', plies: 1 };
    const theirs = this.outcomeOfState(to);
    if (theirs.kind === 'hold') return theirs;
    return { kind: theirs.kind === 'win' ? 'loss' : 'win', plies: theirs.plies + 1 };
  }

  private outcomeOfState(state: number): Outcome {
    const v = this.value[state];
    if (v > 0) return { kind: 'win', plies: v };
    if (v < 0) return { kind: 'loss', plies: -v };
    return { kind: 'hold' };
  }

  private buildMoves(): void {
    for (let index = 0; index < BOARDS; index += 1) {
      const cells = cellsOf(index);
      for (let phase = 0; phase < PHASES; phase += 1) {
        const piece = moverOf(phase);
        const base = (index * PHASES + phase) * 9;
        for (let square = 0; square < 9; square += 1) {
          if (cells[square] !== '-') {
            this.next[base + square] = ILLEGAL;
            continue;
          }
          const placed = cells.slice(0, square) + piece + cells.slice(square + 1);
          if (hasLine(placed, piece)) {
            this.next[base + square] = WINS_NOW;
            continue;
          }
          const after = dropsAfter(phase) ? '---' + placed.slice(0, 6) : placed;
          this.next[base + square] = stateOf(after, phase + 1);
        }
      }
    }
  }

  // Layer by layer: ply 1 are the immediate wins; a position is won in n when a move leads to a
  // loss in n − 1, and lost in n when every move leads to a win for the opponent, the longest n − 1.
  private solve(): void {
    const { value, next } = this;
    for (let state = 0; state < STATES; state += 1) {
      for (let square = 0; square < 9; square += 1) {
        if (next[state * 9 + square] === WINS_NOW) {
          value[state] = 1;
          break;
        }
      }
    }
    const found: number[] = [];
    for (let ply = 2; ; ply += 1) {
      found.length = 0;
      for (let state = 0; state < STATES; state += 1) {
        if (value[state] !== 0) continue;
        let allWinsForThem = true;
        let legal = 0;
        let longest = 0;
        let won = false;
        for (let square = 0; square < 9; square += 1) {
          const to = next[state * 9 + square];
          if (to === ILLEGAL) continue;
          legal += 1;
          const v = value[to];
          if (v === -(ply - 1)) {
            won = true;
            break;
          }
          if (v > 0) longest = Math.max(longest, v);
          else allWinsForThem = false;
        }
        if (won) found.push(state, ply);
        else if (legal > 0 && allWinsForThem && longest === ply - 1) found.push(state, -ply);
      }
      if (found.length === 0) break;
      for (let i = 0; i < found.length; i += 2) value[found[i]] = found[i + 1];
    }
  }
}

let shared: QuadrexTable | undefined;

/** The solved table, built on first use (a few hundred milliseconds) and kept. */
export function quadrexTable(): QuadrexTable {
  shared ??= new QuadrexTable();
  return shared;
}

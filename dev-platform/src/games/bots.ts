/** The four computer opponents: how each picks its square. */
import { applyMove, legalSquares, moverOf, type BoardText } from './quadrex.ts';
import { quadrexTable, type Outcome } from './solver.ts';

export type Difficulty = 'novice' | 'easy' | 'medium' | 'hard';
export const DIFFICULTIES: readonly Difficulty[] = ['novice', 'easy', 'medium', 'hard'];

export const BOT_USERNAMES: Readonly<Record<Difficulty, string>> = {
  novice: 'qeltNoviceQuadrexBot',
  easy: 'qeltEasyQuadrexBot',
  medium: 'qeltMediumQuadrexBot',
  hard: 'qeltHardQuadrexBot',
};

/** A number in [0, 1); tests pass a seeded one. */
export type Random = () => number;

function pick<T>(items: readonly T[], random: Random): T {
  return items[Math.min(items.length - 1, Math.floor(random() * items.length))];
}

function winningSquares(board: BoardText, turn: number): number[] {
  const piece = moverOf(turn);
  return legalSquares(board).filter((square) => {
    const result = applyMove(board, turn, square, piece);
    return 'winner' in result && result.winner !== undefined;
  });
}

/** Squares after which the opponent cannot complete a line with their next move. */
function safeSquares(board: BoardText, turn: number): number[] {
  const piece = moverOf(turn);
  return legalSquares(board).filter((square) => {
    const result = applyMove(board, turn, square, piece);
    if ('error' in result) return false;
    return result.board[9] !== '0' || winningSquares(result.board, result.turn).length === 0;
  });
}

/** Higher is better for the side that moves: quick wins, then holds, then slow losses. */
function rank(outcome: Outcome): number {
  if (outcome.kind === 'win') return 1000 - outcome.plies;
  if (outcome.kind === 'hold') return 0;
  return -1000 + outcome.plies;
}

function bestSquares(board: BoardText, turn: number): number[] {
  const table = quadrexTable();
  let best = -Infinity;
  let squares: number[] = [];
  for (const square of legalSquares(board)) {
    const outcome = table.outcomeAfter(board, turn, square);
    if (!outcome) continue;
    const r = rank(outcome);
    if (r > best) [best, squares] = [r, [square]];
    else if (r === best) squares.push(square);
  }
  return squares;
}

/**
 * The square the bot plays, or undefined when the match is over. Novice: any empty cell. Easy:
 * completes a line when it can. Medium: also never leaves the opponent a line to complete in one.
 * Hard: plays from the solved table, so it never gives up a position it can hold.
 */
export function chooseSquare(difficulty: Difficulty, board: BoardText, turn: number, random: Random = Math.random): number | undefined {
  const legal = legalSquares(board);
  if (legal.length === 0) return undefined;
  if (difficulty === 'novice') return pick(legal, random);
  const wins = winningSquares(board, turn);
  if (wins.length) return pick(wins, random);
  if (difficulty === 'easy') return pick(legal, random);
  if (difficulty === 'medium') {
    const safe = safeSquares(board, turn);
    return pick(safe.length ? safe : legal, random);
  }
  return pick(bestSquares(board, turn), random);
}

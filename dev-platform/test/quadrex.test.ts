import { describe, expect, it } from 'vitest';
import { chooseSquare, DIFFICULTIES, type Difficulty, type Random } from '../src/games/bots.ts';
import { applyMove, EMPTY_BOARD, FIRST_TURN, legalSquares, MOVE_LIMIT, moverOf, movesToDrop, type MoveResult, type Piece } from '../src/games/quadrex.ts';
import { quadrexTable } from '../src/games/solver.ts';

/** Small seeded generator, so a failing game can be replayed. */
function seeded(seed: number): Random {
  let s = seed >>> 0;
  return () => {
    s = (s + 0x6d2b79f5) >>> 0;
    let t = s;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

/** Plays squares in order from the empty board; each must be legal. */
function play(...squares: number[]): MoveResult {
  let board = EMPTY_BOARD;
  let turn = FIRST_TURN;
  let last: MoveResult | undefined;
  for (const square of squares) {
    const result = applyMove(board, turn, square, moverOf(turn));
    if ('error' in result) throw new Error(`move ${square} at turn ${turn}: ${result.error}`);
    [board, turn, last] = [result.board, result.turn, result];
  }
  if (!last) throw new Error('no moves');
  return last;
}

describe('moves and drops', () => {
  it.each([
    // squares played, board after, turn after, dropped
    { squares: [4], board: '----X----0', turn: 2, dropped: false },
    { squares: [4, 0], board: 'O---X----0', turn: 3, dropped: false },
    // The third move is followed by a drop: rows 0 and 1 move down, the bottom row goes.
    { squares: [4, 0, 8], board: '---O---X-0', turn: 4, dropped: true },
    { squares: [0, 1, 2], board: '---XOX---0', turn: 4, dropped: true },
    // Three more moves, the second drop: the first drop's pieces (now row 1) reach the bottom.
    { squares: [0, 1, 2, 0, 1, 6], board: '---OX-XOX0', turn: 7, dropped: true },
  ])('$squares → $board', ({ squares, board, turn, dropped }) => {
    expect(play(...squares)).toMatchObject({ board, turn, dropped, drawn: false });
  });

  it.each([
    { name: 'occupied cell', board: 'X--------0', turn: 2, square: 0, piece: 'O', error: 'occupied' },
    { name: 'wrong turn', board: 'X--------0', turn: 2, square: 1, piece: 'X', error: 'wrong-turn' },
    { name: 'finished match', board: 'XXX-OO---1', turn: 6, square: 6, piece: 'O', error: 'finished' },
    { name: 'drawn match', board: '---XO-XO-2', turn: 61, square: 0, piece: 'X', error: 'finished' },
    { name: 'square past the board', board: EMPTY_BOARD, turn: 1, square: 9, piece: 'X', error: 'out-of-range' },
    { name: 'negative square', board: EMPTY_BOARD, turn: 1, square: -1, piece: 'X', error: 'out-of-range' },
    { name: 'fractional square', board: EMPTY_BOARD, turn: 1, square: 1.5, piece: 'X', error: 'out-of-range' },
  ])('refuses a move on an $name', ({ board, turn, square, piece, error }) => {
    expect(applyMove(board, turn, square, piece as Piece)).toEqual({ error });
  });

  it('counts the moves to the next drop', () => {
    expect([1, 2, 3, 4, 5, 6, 7].map(movesToDrop)).toEqual([3, 2, 1, 3, 2, 1, 3]);
  });
});

describe('wins and draws', () => {
  it.each([
    { name: 'top row', board: 'XX--O-O--0', turn: 5, square: 2, winner: 'X', result: 'XXX-O-O--1' },
    { name: 'column', board: 'X-OX-O---0', turn: 5, square: 6, winner: 'X', result: 'X-OX-OX--1' },
    { name: 'diagonal for O', board: 'OX-XO-X--0', turn: 6, square: 8, winner: 'O', result: 'OX-XO-X-O1' },
    // A line completed in the bottom row on a move that is followed by a drop still counts: the check comes first.
    { name: 'bottom row on a move before a drop', board: '-X--X-OO-0', turn: 6, square: 8, winner: 'O', result: '-X--X-OOO1' },
  ])('$name', ({ board, turn, square, winner, result }) => {
    expect(applyMove(board, turn, square, moverOf(turn))).toMatchObject({ winner, board: result, dropped: false });
  });

  it(`draws when ${MOVE_LIMIT} moves pass without a line`, () => {
    const before = applyMove('---X-O---0', MOVE_LIMIT, 0, moverOf(MOVE_LIMIT));
    expect(before).toMatchObject({ drawn: true, turn: MOVE_LIMIT + 1 });
    expect('board' in before && before.board[9]).toBe('2');
    expect(legalSquares('board' in before ? before.board : '')).toEqual([]);
  });
});

describe('computer opponents', () => {
  it('the solved table gives the first player a forced win, from the top-middle square', () => {
    const table = quadrexTable();
    expect(table.outcome(EMPTY_BOARD, 1)).toEqual({ kind: 'win', plies: 7 });
    expect(table.outcomeAfter(EMPTY_BOARD, 1, 1)).toEqual({ kind: 'win', plies: 7 });
  });

  it.each(['easy', 'medium', 'hard'] as Difficulty[])('%s completes a line when it can', (difficulty) => {
    // O to move at turn 6 with O on 3 and 4: 5 wins at once.
    for (let seed = 0; seed < 10; seed += 1) expect(chooseSquare(difficulty, 'XX-OO-X--0', 6, seeded(seed))).toBe(5);
  });

  it.each(['medium', 'hard'] as Difficulty[])('%s blocks a line the opponent would complete next', (difficulty) => {
    // O to move; X threatens 2 (0, 1). O has no line of its own.
    for (let seed = 0; seed < 10; seed += 1) expect(chooseSquare(difficulty, 'XX--O----0', 4, seeded(seed))).toBe(2);
  });

  it('novice plays any empty cell, nothing when the match is over', () => {
    const seen = new Set<number>();
    const random = seeded(7);
    for (let i = 0; i < 200; i += 1) seen.add(chooseSquare('novice', 'X---O---X0', 4, random)!);
    expect([...seen].sort()).toEqual([1, 2, 3, 5, 6, 7]);
    for (const difficulty of DIFFICULTIES) expect(chooseSquare(difficulty, 'XXX-OO---1', 6)).toBeUndefined();
  });

  // The first player has a forced win, so as O the hard bot can meet a lost position; from any
  // position it can hold it must not lose, and as X it must win every game.
  it('hard never loses to novice over 200 games unless its first position was already lost', () => {
    const table = quadrexTable();
    const random = seeded(2026);
    const tally = { X: 0, O: 0, lostFromLost: 0 };
    for (let game = 0; game < 200; game += 1) {
      const hardPlays: Piece = game % 2 === 0 ? 'X' : 'O';
      let board = EMPTY_BOARD;
      let turn = FIRST_TURN;
      let winner: Piece | undefined;
      let held = false;
      while (board[9] === '0') {
        const hardMoves = moverOf(turn) === hardPlays;
        const square = chooseSquare(hardMoves ? 'hard' : 'novice', board, turn, random)!;
        if (hardMoves) {
          const before = table.outcome(board, turn);
          const after = table.outcomeAfter(board, turn, square)!;
          if (before.kind !== 'loss') {
            held = true;
            expect(after.kind, `game ${game} turn ${turn}`).toBe(before.kind);
          }
        }
        const result = applyMove(board, turn, square, moverOf(turn)) as MoveResult;
        [board, turn, winner] = [result.board, result.turn, result.winner];
      }
      if (winner === hardPlays) tally[hardPlays] += 1;
      else if (winner !== undefined) {
        expect(held, `game ${game}`).toBe(false);
        tally.lostFromLost += 1;
      }
    }
    expect(tally.X).toBe(100);
    expect(tally.O + tally.lostFromLost).toBeLessThanOrEqual(100);
    expect(tally.O).toBeGreaterThan(50);
  });
});

// How long each computer opponent takes to answer, from a cold start (the hard bot builds its
// table on its first move) and then per move over many positions. Target: every answer ≤ 500 ms.
import { chooseSquare, DIFFICULTIES } from '../src/games/bots.ts';
import { applyMove, EMPTY_BOARD, FIRST_TURN, moverOf, type MoveResult } from '../src/games/quadrex.ts';

function positions(count: number): [string, number][] {
  const found: [string, number][] = [];
  while (found.length < count) {
    let board = EMPTY_BOARD;
    let turn = FIRST_TURN;
    while (board[9] === '0' && found.length < count) {
      found.push([board, turn]);
      const result = applyMove(board, turn, chooseSquare('novice', board, turn)!, moverOf(turn)) as MoveResult;
      [board, turn] = [result.board, result.turn];
    }
  }
  return found;
}

const sample = positions(2000);
for (const difficulty of DIFFICULTIES) {
  const first = performance.now();
  chooseSquare(difficulty, EMPTY_BOARD, FIRST_TURN);
  const cold = performance.now() - first;
  const times: number[] = [];
  for (const [board, turn] of sample) {
    const start = performance.now();
    chooseSquare(difficulty, board, turn);
    times.push(performance.now() - start);
  }
  times.sort((a, b) => a - b);
  const at = (q: number) => times[Math.min(times.length - 1, Math.floor(q * times.length))].toFixed(3);
  console.log(`${difficulty.padEnd(6)} first move ${cold.toFixed(1)} ms; then median ${at(0.5)} ms, p99 ${at(0.99)} ms, max ${at(1)} ms over ${times.length} positions`);
}

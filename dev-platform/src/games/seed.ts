/** The games part of the demo world: boards, achievements, a few finished and running matches. */
import type { SeedWorld } from '../seed.ts';
import { applyMove, EMPTY_BOARD, FIRST_TURN, moverOf, type MoveResult } from './quadrex.ts';

const HOUR = 3_600_000;
const DAY = 24 * HOUR;

const LEADERBOARDS = [
  { id: 1n, game: 2n, title: 'Toveo', description: 'Best run', names: ['Score', 'Seconds', 'Bits', 'Bytes'], formats: ['number', 'number', 'number', 'number'] },
  { id: 2n, game: 1n, title: 'Quadrex', description: 'Matches won', names: ['Wins', 'Points'], formats: ['number', 'number'] },
];

const ACHIEVEMENTS = [
  { slug: 'quadrex-first-win', game: 1, name: 'First Win', description: 'Win a Quadrex match.', icon: '🏆', points: 10, tier: 'tin' },
  { slug: 'quadrex-long-game', game: 1, name: 'Long Game', description: 'Win a match after five drops.', icon: '⏳', points: 25, tier: 'bronze' },
  { slug: 'quadrex-bot-tamer', game: 1, name: 'Bot Tamer', description: 'Beat Medium Maddy or Hard Albert.', icon: '🤖', points: 40, tier: 'silver' },
  { slug: 'quadrex-friendly-rivalry', game: 1, name: 'Friendly Rivalry', description: 'Beat a friend in Quadrex.', icon: '🤝', points: 50, tier: 'silver' },
  { slug: 'quadrex-hard-won', game: 1, name: 'Hard Won', description: 'Beat Hard Albert.', icon: '🧠', points: 150, tier: 'gold' },
  { slug: 'toveo-first-run', game: 2, name: 'First Run', description: 'Finish a Toveo run.', icon: '🏃', points: 10, tier: 'tin' },
  { slug: 'toveo-high-flyer', game: 2, name: 'High Flyer', description: 'Score 1000 in one Toveo run.', icon: '🚀', points: 60, tier: 'gold' },
];

/** Finished matches between people, as [X, O, squares, hours ago]; every one ends in a line. */
const FINISHED: [string, string, number[], number][] = [
  ['bob', 'cleo', [7, 1, 0, 7, 1, 8, 2], 30],
  ['cleo', 'ivy', [8, 1, 7, 1, 7, 2, 3, 1], 5],
  ['bob', 'dmitri', [5, 3, 2, 7, 2], 50],
  ['kai', 'ivy', [6, 5, 3, 4, 0, 1, 1, 0, 6, 2, 5, 1, 1, 2], 28 * 24],
];

function playOut(squares: number[]): { board: string; turn: number; moves: { turn: number; square: number; board: string }[] } {
  let board = EMPTY_BOARD;
  let turn = FIRST_TURN;
  const moves: { turn: number; square: number; board: string }[] = [];
  for (const square of squares) {
    const result = applyMove(board, turn, square, moverOf(turn)) as MoveResult;
    if (!('board' in result)) throw new Error(`demo match move ${square} is illegal`);
    moves.push({ turn, square, board: result.board });
    [board, turn] = [result.board, result.turn];
  }
  return { board, turn, moves };
}

export function seedGameWorld(world: SeedWorld, start: number): void {
  const { db } = world;
  for (const b of LEADERBOARDS) {
    db.run(
      'INSERT INTO leaderboards (id, game, title, description, column_names, column_formats, column_orders, created) VALUES (?, ?, ?, ?, ?, ?, ?, ?)',
      b.id, b.game, b.title, b.description, JSON.stringify(b.names), JSON.stringify(b.formats), JSON.stringify(b.names.map(() => 'desc')), start,
    );
  }
  ACHIEVEMENTS.forEach((a, i) => {
    db.run('INSERT INTO achievements (id, game, slug, name, description, icon, points, tier, created) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)', BigInt(i + 1), a.game, a.slug, a.name, a.description, a.icon, a.points, a.tier, start);
  });

  const match = (x: string, o: string, squares: number[], at: number) => {
    const id = world.id(at);
    const { board, turn, moves } = playOut(squares);
    const over = board[9] === '1';
    const winner = over ? world.user(moverOf(turn - 1) === 'X' ? x : o) : null;
    db.run('INSERT INTO quadrex_matches (id, x, o, board, turn, winner, created, updated, last_turn) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)', id, world.user(x), world.user(o), board, turn, winner, at, at + moves.length * 20_000, at + moves.length * 20_000);
    moves.forEach((m, k) => {
      const player = world.user(moverOf(m.turn) === 'X' ? x : o);
      db.run('INSERT INTO quadrex_moves (match, turn, square, player, board, created) VALUES (?, ?, ?, ?, ?, ?)', id, m.turn, m.square, player, m.board, at + (k + 1) * 20_000);
    });
    return winner;
  };
  for (const [x, o, squares, hoursAgo] of FINISHED) {
    const winner = match(x, o, squares, world.now - hoursAgo * HOUR);
    if (winner === null) throw new Error('demo matches must end in a line');
  }
  // Running: ann's move (O) against bob; cleo's move (X) against bob.
  match('bob', 'ann', [4, 0, 8], world.now - 2 * HOUR);
  match('cleo', 'bob', [4, 0], world.now - 3 * HOUR);
  // Waiting challenges: bob → ann (Quadrex), ivy → cleo.
  const propose = (from: string, to: string, at: number) =>
    db.run("INSERT INTO match_proposals (id, from_user, to_user, game, status, created) VALUES (?, ?, ?, 1, 'pending', ?)", world.id(at), world.user(from), world.user(to), at);
  propose('bob', 'ann', world.now - 1 * HOUR);
  propose('ivy', 'cleo', world.now - 4 * HOUR);
  // Toveo runs: [user, score, seconds, days ago].
  const runs: [string, number, number, number][] = [['cleo', 1240, 95, 0.2], ['bob', 860, 71, 1], ['hugo', 1520, 120, 9], ['ivy', 410, 40, 2], ['cleo', 990, 80, 40]];
  for (const [user, score, seconds, daysAgo] of runs) {
    const at = world.now - daysAgo * DAY;
    db.run('INSERT INTO scores (id, user, leaderboard, game, columns, created) VALUES (?, ?, 1, 2, ?, ?)', world.id(at), world.user(user), JSON.stringify([String(score), String(seconds), '0', '0']), at);
  }
  // Who already holds what: none of it is ann's, so her first win is granted live.
  const holds: [string, string][] = [['bob', 'quadrex-first-win'], ['cleo', 'quadrex-first-win'], ['kai', 'quadrex-first-win'], ['cleo', 'toveo-first-run'], ['hugo', 'toveo-high-flyer']];
  for (const [user, slug] of holds) {
    const id = ACHIEVEMENTS.findIndex((a) => a.slug === slug) + 1;
    db.run('INSERT INTO achievement_grants (achievement, user, game, granted) VALUES (?, ?, ?, ?)', id, world.user(user), ACHIEVEMENTS[id - 1].game, world.now - 3 * DAY);
  }
}

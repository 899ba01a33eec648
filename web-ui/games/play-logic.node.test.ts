import { describe, expect, it } from 'vitest';
import type { Match, MatchProposal, Score, User } from '../foundation/operations.ts';
import { frameCountdown, inZoneFrame, zoneFrame } from './frames.ts';
import {
  displayName, dropIndicatorTop, invitableFriends, isUsersTurn, leaderboardRows, movesToDrop, opponentOf, orderMatches, PieceTracker, routeFragment,
  type PageRoute,
} from './play-logic.ts';

const match = (fields: Partial<Match>): Match => ({ id: 9n, X: 1n, O: 2n, board: '---------0', turn: 1, created: new Date(0), ...fields });

describe('fragment routing', () => {
  const menu: PageRoute = { mode: 'menu', matchId: 0n };
  it.each([
    ['quadrex-42', menu, { mode: 'quadrex', matchId: 42n }],
    ['quadrex-', menu, { mode: 'quadrex', matchId: 0n }],
    ['quadrex', { mode: 'quadrex', matchId: 7n }, { mode: 'quadrex', matchId: 0n }],
    ['toveo', menu, { mode: 'toveo', matchId: 0n }],
    ['zuvuraro', menu, { mode: 'zuvuraro', matchId: 0n }],
    // A bare number opens that match in the Quadrex view.
    ['42', menu, { mode: 'quadrex', matchId: 42n }],
    ['abc', { mode: 'toveo', matchId: 0n }, { mode: 'toveo', matchId: 0n }],
    ['', { mode: 'quadrex', matchId: 5n }, { mode: 'quadrex', matchId: 5n }],
    ['quadrex-12x', menu, menu],
    ['quadrex-99999999999999999999999', menu, menu],
  ])('fragment %j', (fragment, from, to) => {
    expect(routeFragment(fragment, from, ['quadrex', 'toveo', 'zuvuraro'])).toEqual(to);
  });
});

describe('whose turn', () => {
  it.each([
    // board, turn, user, offered
    ['XO-------0', 3, 1n, true],
    ['XO-------0', 3, 2n, false],
    ['X--------0', 2, 2n, true],
    ['X--------0', 2, 1n, false],
    ['XXX-OO---1', 6, 2n, false],
    ['X--------0', 2, 3n, false],
  ])('%s at turn %i for user %s', (board, turn, user, offered) => {
    expect(isUsersTurn(match({ board, turn }), user)).toBe(offered);
  });

  it('places the drop indicator and counts the moves before a drop', () => {
    expect([1, 2, 3, 4].map(dropIndicatorTop)).toEqual([66.66, 33.33, 0, 66.66]);
    expect([1, 2, 3, 4].map(movesToDrop)).toEqual([3, 2, 1, 3]);
  });
});

describe('piece list', () => {
  const zero = () => 0;
  it('adds the placed piece, and on a drop adds it above and moves everything down 500 ms later', () => {
    const tracker = new PieceTracker(zero);
    expect(tracker.update({ board: 'XO-------0', turn: 3 })).toBe(false);
    expect(tracker.pieces.map((p) => [p.symbol, p.index])).toEqual([['X', 0], ['O', 1]]);
    // X plays cell 2, the board drops: the new board holds the old top row in the middle.
    expect(tracker.update({ board: '---XOX---0', turn: 4 })).toBe(true);
    expect(tracker.pieces.map((p) => [p.symbol, p.index])).toEqual([['X', 0], ['O', 1], ['X', 2]]);
    tracker.moveDown();
    expect(tracker.pieces.map((p) => [p.symbol, p.x, p.y, p.index])).toEqual([['X', 0, 1, 3], ['O', 1, 1, 4], ['X', 2, 1, 5]]);
  });

  it('lets the bottom row fall away below the board and drops it two rows down', () => {
    const tracker = new PieceTracker(zero);
    tracker.update({ board: '---XOX---0', turn: 4 });
    tracker.update({ board: 'O--XOX---0', turn: 5 });
    tracker.update({ board: 'OX-XOX---0', turn: 6 });
    tracker.update({ board: '---OX-XOX0', turn: 7 });
    tracker.moveDown();
    // The old middle row reached the bottom; nothing from the first drop is at index 9+ yet.
    expect(tracker.pieces.every((p) => p.index < 12)).toBe(true);
    expect(tracker.pieces.filter((p) => p.index >= 9)).toHaveLength(0);
    tracker.update({ board: '---OX-XOX0'.replace('---', 'X--'), turn: 8 });
    tracker.update({ board: 'XO-OX-XOX0', turn: 9 });
    tracker.update({ board: '---XOXOX-0', turn: 10 });
    tracker.moveDown();
    // The bottom row X O X fell to indices 9–11 (transparent); it is dropped on the next fall.
    expect(tracker.pieces.filter((p) => p.index >= 9).map((p) => p.symbol)).toEqual(['X', 'O', 'X']);
    tracker.moveDown();
    expect(tracker.pieces.some((p) => p.index >= 12)).toBe(false);
  });

  it('starts over when the turn goes back, and keys pieces by turn and cell', () => {
    const tracker = new PieceTracker(zero);
    tracker.update({ board: 'XO-------0', turn: 3 });
    tracker.update({ board: '----X----0', turn: 2 });
    expect(tracker.pieces.map((p) => [p.symbol, p.index, p.key])).toEqual([['X', 4, 2 * 81 + 4]]);
  });
});

describe('names and lists', () => {
  const phrase = (key: string) => ({ qeltHardQuadrexBot: 'Hard Albert', qeltGuest: 'Guest' })[key] ?? key;
  it.each([
    ['qeltHardQuadrexBot', 'Hard Albert'],
    ['qeltGuest', 'Guest'],
    ['qeltHard', 'qeltHard'],
    ['ann', 'ann'],
  ])('%s reads %s', (username, shown) => expect(displayName(username, phrase)).toBe(shown));

  it('puts matches waiting for the user first and finds the opponent on either side', () => {
    const a = match({ id: 1n, X: 5n, O: 1n, whoseTurn: 5n });
    const b = match({ id: 2n, X: 5n, O: 1n, whoseTurn: 1n });
    const c = match({ id: 3n, X: 1n, O: 6n, whoseTurn: 1n });
    expect(orderMatches([a, b, c], 1n).map((m) => m.id)).toEqual([2n, 3n, 1n]);
    // Playing O on their turn: the opponent is X.
    expect(opponentOf(b, 1n)).toBe(5n);
    expect(isUsersTurn(match({ X: 5n, O: 1n, turn: 2 }), 1n)).toBe(true);
  });

  it('offers no invitation to a friend with a waiting challenge either way', () => {
    const friends = [3n, 4n, 5n].map((id) => ({ id, username: `u${id}` }) as User);
    const proposals = [{ id: 1n, from: 1n, to: 3n }, { id: 2n, from: 4n, to: 1n }] as MatchProposal[];
    expect(invitableFriends(friends, proposals).map((f) => f.id)).toEqual([5n]);
  });
});

describe('leaderboard', () => {
  const at = (iso: string) => new Date(iso);
  const score = (id: bigint, user: bigint, first: string, created: string): Score => ({ id, user, leaderboard: 1n, columns: [first], created: at(created) });

  it('keeps each user’s numerically best score in the frame, best first', () => {
    const now = Date.parse('2026-12-15T18:00:00Z');
    const rows = leaderboardRows([
      score(1n, 7n, '9', '2026-12-15T12:00:00Z'),
      score(2n, 7n, '10', '2026-12-14T12:00:00Z'),
      score(3n, 8n, '50', '2026-11-02T12:00:00Z'),
      score(4n, 9n, '3', '2026-12-15T13:00:00Z'),
    ], 1n, 'week', now);
    expect(rows.map((r) => [r.rank, r.user, r.columns[0]])).toEqual([[1, 7n, '10'], [2, 9n, '3']]);
  });

  it.each([
    // A score at 23:30 New York time on 30 November is in November, although UTC says December.
    ['month', '2026-12-01T04:30:00Z', '2026-11-30T20:00:00Z', true],
    ['month', '2026-12-01T05:30:00Z', '2026-11-30T20:00:00Z', false],
    // Weeks start on Monday (14 December 2026) at midnight in New York.
    ['week', '2026-12-14T05:00:00Z', '2026-12-20T12:00:00Z', true],
    ['week', '2026-12-14T04:59:00Z', '2026-12-20T12:00:00Z', false],
    ['day', '2026-12-15T04:59:00Z', '2026-12-15T18:00:00Z', false],
    ['year', '2026-01-01T05:00:00Z', '2026-07-01T00:00:00Z', true],
    ['all', '1970-01-02T00:00:00Z', '2026-07-01T00:00:00Z', true],
  ] as const)('%s frame holds %s at %s: %s', (frame, created, now, inside) => {
    expect(inZoneFrame(frame, Date.parse(created), Date.parse(now))).toBe(inside);
  });

  it('follows daylight saving: a March day in New York is 23 hours long', () => {
    const [start, end] = zoneFrame('day', Date.parse('2026-03-08T15:00:00Z'));
    expect((end - start) / 3_600_000).toBe(23);
  });
});

describe('frame countdown', () => {
  it.each([
    // frame, local now, text, colour
    ['week', new Date(2026, 11, 20, 12, 0, 0), '11:59:59', '#ef4444'],
    ['year', new Date(2026, 11, 22, 18, 59, 59, 999), '01w 02d', '#ef4444'],
    ['day', new Date(2026, 11, 15, 20, 55, 54, 999), '03:04:05', '#f97316'],
    ['month', new Date(2026, 11, 1, 0, 0, 0), '04w 02d', '#22c55e'],
    ['week', new Date(2026, 11, 16, 0, 0, 0), '04d 23h', '#22c55e'],
    ['all', new Date(2026, 11, 16), '∞', '#22c55e'],
  ] as const)('%s at %s reads %s', (frame, now, text, colour) => {
    expect(frameCountdown(frame, now)).toMatchObject({ text, colour });
  });
});

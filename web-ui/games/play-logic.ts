// The play page's pure rules: fragment routing, whose turn, the piece list the board draws,
// display names, and the order of match and proposal lists.
import type { Match, MatchProposal, Score, User } from '../foundation/operations.ts';
import { inZoneFrame, type TimeFrame } from './frames.ts';

export const QUADREX_GAME = 1n;
export const TOVEO_GAME = 2n;
export const TOVEO_LEADERBOARD = 1n;
export const QUADREX_LEADERBOARD = 2n;

export type Mode = 'menu' | 'quadrex' | 'toveo' | (string & {});

export interface PageRoute {
  mode: Mode;
  matchId: bigint;
}

const MAX_ID = (1n << 64n) - 1n;

function idFromDigits(digits: string): bigint | undefined {
  if (!/^\d{1,20}$/.test(digits)) return undefined;
  const id = BigInt(digits);
  return id <= MAX_ID ? id : undefined;
}

/** The fragment of a current path, without its "#". */
export function fragmentOf(path: string): string {
  const at = path.indexOf('#');
  return at < 0 ? '' : path.slice(at + 1);
}

/**
 * What a fragment selects, from the state before it: "quadrex-N" a match (0 for none), "toveo" and
 * "quadrex" their views, a game's slug its view, a bare number a match in the Quadrex view; anything
 * else (and nothing) leaves the state as it was.
 */
export function routeFragment(fragment: string, current: PageRoute, slugs: readonly string[]): PageRoute {
  if (fragment.startsWith('quadrex-')) {
    const rest = fragment.slice('quadrex-'.length);
    if (rest === '') return { mode: 'quadrex', matchId: 0n };
    const id = idFromDigits(rest);
    return id === undefined ? current : { mode: 'quadrex', matchId: id };
  }
  if (fragment === 'toveo') return { mode: 'toveo', matchId: current.matchId };
  if (fragment === 'quadrex') return { mode: 'quadrex', matchId: 0n };
  if (fragment === '') return current;
  if (slugs.includes(fragment)) return { mode: fragment, matchId: current.matchId };
  const id = idFromDigits(fragment);
  // A bare match number opens it in the Quadrex view, so links from the menu's list show something.
  return id === undefined ? current : { mode: 'quadrex', matchId: id };
}

/** Whose pieces the user plays, or undefined for a spectator. */
export function userPiece(match: Match, userId: bigint | undefined): 'X' | 'O' | undefined {
  if (userId === undefined) return undefined;
  if (match.X === userId) return 'X';
  if (match.O === userId) return 'O';
  return undefined;
}

export function isUsersTurn(match: Match, userId: bigint | undefined): boolean {
  const piece = userPiece(match, userId);
  if (!piece || isFinished(match)) return false;
  return match.turn % 2 === 1 ? piece === 'X' : piece === 'O';
}

/** Decided by a line, or drawn (the board's tenth character is not 0). */
export function isFinished(match: Match): boolean {
  return match.winner !== undefined || match.board[9] !== '0';
}

/** Moves left before the next drop, counting the one about to be made. */
export function movesToDrop(turn: number): number {
  return 3 - ((((turn - 1) % 3) + 3) % 3);
}

/** Top of the drop indicator in percent of the board: the bottom row right after a drop. */
export function dropIndicatorTop(turn: number): number {
  return (2 - ((((turn - 1) % 3) + 3) % 3)) * 33.33;
}

export interface BoardPiece {
  x: number;
  y: number;
  symbol: 'X' | 'O';
  /** 3 × row + column; grows past 8 while the piece falls away below the board. */
  index: number;
  key: number;
  /** Seconds before its entrance starts. */
  delay: number;
}

function piece(index: number, symbol: string, turn: number, random: () => number): BoardPiece {
  return { x: index % 3, y: Math.floor(index / 3), symbol: symbol as 'X' | 'O', index, key: turn * 81 + index, delay: random() * 0.3 };
}

/**
 * The pieces the board draws, kept from one match record to the next, so a placed piece grows in
 * where it lands and a drop moves every piece down while the bottom row falls away.
 */
export class PieceTracker {
  pieces: BoardPiece[] = [];
  private board: string | undefined;
  private turn = 0;

  constructor(private readonly random: () => number = Math.random) {}

  /** Takes a new record; answers true when the pieces must move down one row in 500 ms. */
  update(match: Pick<Match, 'board' | 'turn'>): boolean {
    const previous = this.board;
    if (previous === undefined) {
      this.pieces = [];
      for (let i = 0; i < 9; i += 1) if (match.board[i] !== '-') this.pieces.push(piece(i, match.board[i], match.turn, this.random));
      this.remember(match);
      return false;
    }
    if (match.turn === this.turn) return false;
    const list = match.turn < this.turn ? [] : [...this.pieces];
    let drops = false;
    if (match.turn % 3 === 1) {
      drops = true;
      for (let l = 0; l <= 5; l += 1) {
        if (match.board[l + 3] !== previous[l] && match.board[l + 3] !== '-') list.push(piece(l, match.board[l + 3], match.turn, this.random));
      }
    } else {
      for (let i = 0; i < 9; i += 1) {
        if (match.board[i] !== previous[i] && match.board[i] !== '-') list.push(piece(i, match.board[i], match.turn, this.random));
      }
    }
    this.pieces = list;
    this.remember(match);
    return drops;
  }

  /** One row down; pieces two rows below the board are gone. */
  moveDown(): void {
    this.pieces = this.pieces.map((p) => ({ ...p, y: p.y + 1, index: p.index + 3 })).filter((p) => p.index < 12);
  }

  private remember(match: Pick<Match, 'board' | 'turn'>): void {
    this.board = match.board;
    this.turn = match.turn;
  }
}

const BOT_NAMES = new Set(['qeltNoviceQuadrexBot', 'qeltEasyQuadrexBot', 'qeltMediumQuadrexBot', 'qeltHardQuadrexBot', 'qeltGuest']);

/** Computer opponents and the guest read through the phrasebook; everyone else as they are. */
export function displayName(username: string | undefined, phrase: (key: string) => string): string {
  if (username === undefined) return '';
  return BOT_NAMES.has(username) ? phrase(username) : username;
}

/** The user's unfinished matches, those waiting for the user first, each group as received. */
export function orderMatches(matches: readonly Match[], userId: bigint): Match[] {
  return [...matches.filter((m) => m.whoseTurn === userId), ...matches.filter((m) => m.whoseTurn !== userId)];
}

export function opponentOf(match: Match, userId: bigint): bigint {
  return match.X === userId ? match.O : match.X;
}

/** Received proposals first, then sent ones, each as received. */
export function orderProposals(proposals: readonly MatchProposal[], userId: bigint): MatchProposal[] {
  return [...proposals.filter((p) => p.to === userId), ...proposals.filter((p) => p.to !== userId && p.from === userId)];
}

/** Friends with no proposal either way: the ones the panel offers to invite. */
export function invitableFriends(friends: readonly User[], proposals: readonly MatchProposal[]): User[] {
  const busy = new Set(proposals.flatMap((p) => [p.from, p.to]));
  return friends.filter((f) => !busy.has(f.id));
}

export interface LeaderboardRow {
  rank: number;
  user: bigint;
  columns: string[];
}

/** Each user's best score in the frame (numeric first column), best first. */
export function leaderboardRows(scores: Iterable<Score>, leaderboard: bigint, frame: TimeFrame, now: number): LeaderboardRow[] {
  const best = new Map<bigint, Score>();
  const value = (s: Score) => Number(s.columns[0]);
  for (const score of scores) {
    if (score.leaderboard !== leaderboard || !score.created || !inZoneFrame(frame, score.created.getTime(), now)) continue;
    const held = best.get(score.user);
    if (!held || value(score) > value(held)) best.set(score.user, score);
  }
  return [...best.values()]
    .sort((a, b) => value(b) - value(a))
    .map((s, i) => ({ rank: i + 1, user: s.user, columns: s.columns }));
}

/** A game thumbnail: site-relative paths resolve against the platform's web site. */
export function thumbnailAddress(thumbnail: string, site: string): string {
  return thumbnail.startsWith('/') ? site.replace(/\/$/, '') + thumbnail : thumbnail;
}

/** The fragment's game for the sidebar: the part before its first "-". */
export function activeSlug(fragment: string): string {
  return fragment.split('-')[0];
}

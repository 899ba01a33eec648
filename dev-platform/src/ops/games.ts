import { createHash, randomBytes } from 'node:crypto';
import { zoneFrame, type FrameSize } from '../../../web-ui/games/frames.ts';
import type { Row } from '../db/database.ts';
import { ApiFailure, badRequest, conflict, forbidden, notFound, unauthorized } from '../failure.ts';
import { BOT_USERNAMES, chooseSquare, DIFFICULTIES, type Difficulty } from '../games/bots.ts';
import { onGrants, onMatch, publishGrants, publishMatch } from '../games/live.ts';
import { applyMove, EMPTY_BOARD, FIRST_TURN, IN_PLAY, moverOf, type Piece } from '../games/quadrex.ts';
import type { Platform } from '../platform.ts';
import { compact, gameRecord, userRecord, type WireRecord } from '../records.ts';
import type { Caller, Registry } from '../registry.ts';
import { hashSecret } from '../secrets.ts';
import { requireUser, toId } from './common.ts';
import { ensureDirectChat, sendMessage } from './messaging.ts';
import { createNotification } from './notifications.ts';

/** The catalogue's fixed game ids. */
export const QUADREX_GAME = 1n;
export const TOVEO_GAME = 2n;
/** Toveo's score board (the client's Toveo slot shows it) and the board of Quadrex wins. */
export const TOVEO_LEADERBOARD = 1n;
export const QUADREX_LEADERBOARD = 2n;

const GUEST = 'qeltGuest';
/** Points for beating each computer opponent; a win over a person is worth the most. */
const WIN_POINTS: Readonly<Record<Difficulty | 'person', number>> = { novice: 10, easy: 20, medium: 40, hard: 80, person: 50 };
/** How long a computer opponent seems to think before it moves. */
const botDelayMs = () => Number(process.env.QUADREX_BOT_MS ?? 400);
/** A Toveo run cannot last longer than this; its token expires with it. */
const TOVEO_LONGEST_RUN_MS = 30 * 60_000;
/** Drops a match has seen by this turn: five drops make a long game. */
const LONG_GAME_TURN = 16;

const date = (v: unknown) => (v === null || v === undefined ? undefined : new Date(Number(v)));

export function matchRecord(row: Row): WireRecord {
  const board = String(row.board);
  const turn = Number(row.turn);
  const over = board[9] !== IN_PLAY;
  return compact({
    id: row.id as bigint,
    X: row.x as bigint,
    O: row.o as bigint,
    board,
    turn,
    whoseTurn: over ? undefined : moverOf(turn) === 'X' ? (row.x as bigint) : (row.o as bigint),
    created: date(row.created)!,
    updated: date(row.updated),
    lastTurn: date(row.last_turn),
    winner: (row.winner as bigint | null) ?? undefined,
  });
}

function matchRow(platform: Platform, id: unknown): Row {
  const matchId = toId(id);
  if (matchId === undefined) throw badRequest('expected a match id');
  const row = platform.db.get('SELECT * FROM quadrex_matches WHERE id = ?', matchId);
  if (!row) throw notFound('Match not found');
  return row;
}

function userId(platform: Platform, username: string): bigint {
  const id = platform.userIdByUsername(username);
  if (id === undefined) throw new ApiFailure(503, `${username} is missing from this platform`);
  return id;
}

/** Computer opponents and the guest carry the reserved prefix; people cannot. */
function isReserved(row: Row): boolean {
  return String(row.username).toLowerCase().startsWith('qelt');
}

function areFriends(platform: Platform, a: bigint, b: bigint): boolean {
  const [low, high] = a < b ? [a, b] : [b, a];
  return !!platform.db.get('SELECT 1 AS x FROM friendships WHERE low = ? AND high = ?', low, high);
}

function createMatch(platform: Platform, x: bigint, o: bigint, extra: { bot?: Difficulty; guestIp?: string } = {}): Row {
  const now = platform.clock.now();
  const id = platform.ids.next(now);
  platform.db.run(
    'INSERT INTO quadrex_matches (id, x, o, board, turn, bot, guest_ip, created) VALUES (?, ?, ?, ?, ?, ?, ?, ?)',
    id, x, o, EMPTY_BOARD, FIRST_TURN, extra.bot ?? null, extra.guestIp ?? null, now,
  );
  return platform.db.get('SELECT * FROM quadrex_matches WHERE id = ?', id)!;
}

/** Which piece the caller plays in this match; 401 for anyone who is not a player. */
function pieceOf(platform: Platform, row: Row, caller: Caller): Piece {
  if (caller.user === undefined) {
    // A signed-out visitor plays the guest's side of the match it started, and only that one.
    if (row.guest_ip !== null && row.guest_ip === caller.ip && row.x === platform.userIdByUsername(GUEST)) return 'X';
    throw unauthorized('You are not a player in this match');
  }
  if (row.x === caller.user) return 'X';
  if (row.o === caller.user) return 'O';
  throw unauthorized('You are not a player in this match');
}

const MOVE_REFUSALS: Record<string, ApiFailure> = {
  finished: conflict('The match is over'),
  occupied: conflict('That cell is taken'),
  'wrong-turn': conflict('It is not your turn'),
  'out-of-range': badRequest('square: expected a cell from 0 to 8'),
};

/** Places a piece, stores the move, settles a finished match and tells everyone watching. */
function play(platform: Platform, row: Row, piece: Piece, square: number): Row {
  const result = applyMove(String(row.board), Number(row.turn), square, piece);
  if ('error' in result) throw MOVE_REFUSALS[result.error];
  const now = platform.clock.now();
  const player = piece === 'X' ? (row.x as bigint) : (row.o as bigint);
  const winner = result.winner === undefined ? null : player;
  platform.db.transaction(() => {
    platform.db.run('UPDATE quadrex_matches SET board = ?, turn = ?, winner = ?, updated = ?, last_turn = ? WHERE id = ?', result.board, result.turn, winner, now, now, row.id);
    platform.db.run('INSERT INTO quadrex_moves (match, turn, square, player, board, created) VALUES (?, ?, ?, ?, ?, ?)', row.id, row.turn, square, player, result.board, now);
  });
  const after = platform.db.get('SELECT * FROM quadrex_matches WHERE id = ?', row.id)!;
  publishMatch(platform, matchRecord(after));
  if (winner !== null) settleWin(platform, after, winner);
  else if (result.board[9] === IN_PLAY) scheduleBot(platform, after);
  return after;
}

function scheduleBot(platform: Platform, row: Row): void {
  const difficulty = row.bot as Difficulty | null;
  if (!difficulty || moverOf(Number(row.turn)) !== 'O') return;
  platform.later(botDelayMs(), () => {
    const current = platform.db.get('SELECT * FROM quadrex_matches WHERE id = ?', row.id);
    if (!current || current.turn !== row.turn) return;
    const square = chooseSquare(difficulty, String(current.board), Number(current.turn));
    if (square !== undefined) play(platform, current, 'O', square);
  });
}

function winPoints(platform: Platform, row: Row): number {
  return WIN_POINTS[(row.bot as Difficulty | null) ?? 'person'];
}

/** Points and achievements for the winner; computer opponents and the guest collect nothing. */
function settleWin(platform: Platform, row: Row, winner: bigint): void {
  const user = platform.db.get('SELECT * FROM users WHERE id = ?', winner);
  if (!user || isReserved(user)) return;
  platform.db.run('UPDATE users SET points = points + ? WHERE id = ?', winPoints(platform, row), winner);
  const loser = winner === row.x ? (row.o as bigint) : (row.x as bigint);
  const earned = ['quadrex-first-win'];
  if (row.bot === 'medium' || row.bot === 'hard') earned.push('quadrex-bot-tamer');
  if (row.bot === 'hard') earned.push('quadrex-hard-won');
  if (!row.bot && areFriends(platform, winner, loser)) earned.push('quadrex-friendly-rivalry');
  if (Number(row.turn) >= LONG_GAME_TURN) earned.push('quadrex-long-game');
  grant(platform, winner, earned);
}

export function achievementRecord(r: Row): WireRecord {
  return compact({
    id: r.id as bigint,
    name: String(r.name),
    description: r.description === null ? undefined : String(r.description),
    icon: String(r.icon),
    points: Number(r.points),
    tier: String(r.tier),
    game: Number(r.game),
    claimable: false,
    created: date(r.created),
  });
}

function grantRecord(r: Row): WireRecord {
  return { achievement: r.achievement as bigint, user: r.user as bigint, created: date(r.granted), granted: date(r.granted), game: r.game as bigint };
}

/** Grants what the user does not hold yet, adds its points, streams the grants and notifies. */
export function grant(platform: Platform, user: bigint, slugs: readonly string[]): void {
  const now = platform.clock.now();
  const granted: Row[] = [];
  for (const slug of slugs) {
    const achievement = platform.db.get('SELECT * FROM achievements WHERE slug = ?', slug);
    if (!achievement) continue;
    const inserted = platform.db.run('INSERT OR IGNORE INTO achievement_grants (achievement, user, game, granted) VALUES (?, ?, ?, ?)', achievement.id, user, achievement.game, now);
    if (inserted.changes === 0) continue;
    platform.db.run('UPDATE users SET points = points + ? WHERE id = ?', achievement.points, user);
    granted.push(achievement);
  }
  if (!granted.length) return;
  publishGrants(platform, user, granted.map((a) => grantRecord({ achievement: a.id, user, game: a.game, granted: now })));
  for (const a of granted) {
    createNotification(platform, user, {
      title: 'Achievement unlocked',
      body: `${String(a.name)}: ${String(a.description)}`,
      category: 'achievement',
      points: Number(a.points),
      href: a.game === TOVEO_GAME ? '/play#toveo' : '/play#quadrex',
    });
  }
}

function proposalRecord(r: Row): WireRecord {
  return compact({
    id: r.id as bigint,
    from: r.from_user as bigint,
    to: r.to_user as bigint,
    game: r.game as bigint,
    status: String(r.status),
    created: date(r.created)!,
    updated: date(r.updated),
  });
}

function proposalRow(platform: Platform, id: unknown): Row {
  const proposalId = toId(id);
  if (proposalId === undefined) throw badRequest('expected a proposal id');
  const row = platform.db.get('SELECT * FROM match_proposals WHERE id = ?', proposalId);
  if (!row) throw notFound('Proposal not found');
  return row;
}

function leaderboardRecord(r: Row): WireRecord {
  return compact({
    id: r.id as bigint,
    game: r.game as bigint,
    title: String(r.title),
    description: r.description === null ? undefined : String(r.description),
    columnNames: JSON.parse(String(r.column_names)) as string[],
    columnFormats: JSON.parse(String(r.column_formats)) as string[],
    columnOrders: JSON.parse(String(r.column_orders)) as string[],
    public: true,
    created: date(r.created),
  });
}

/** A stable id for a computed score: one per board, user, frame size and frame. */
function computedScoreId(...parts: unknown[]): bigint {
  return BigInt('0x' + createHash('sha256').update(parts.join(':')).digest('hex').slice(0, 15));
}

/** The day after the epoch: inside the client's all-time frame in any zone. */
const ALL_TIME_MARK = Date.UTC(1970, 0, 2);

/**
 * Quadrex wins are counted, not reported: each user gets one score per frame, dated at the frame's
 * start, whose first column is the wins in that frame. A score dated at a frame's start lies in every
 * longer frame that holds it too, and never counts more than that frame does, so a client keeping
 * each user's best score in its frame always shows that frame's own count.
 */
function quadrexScores(platform: Platform, frame: FrameSize | undefined, now: number): WireRecord[] {
  const [start, end] = frame ? zoneFrame(frame, now) : [0, Number.MAX_SAFE_INTEGER];
  const rows = platform.db.all(
    `SELECT m.winner AS user, m.bot AS bot FROM quadrex_matches m JOIN users u ON u.id = m.winner
     WHERE m.winner IS NOT NULL AND m.updated >= ? AND m.updated < ? AND lower(u.username) NOT LIKE 'qelt%'`,
    start, end,
  );
  const tally = new Map<bigint, { wins: number; points: number }>();
  for (const r of rows) {
    const entry = tally.get(r.user as bigint) ?? { wins: 0, points: 0 };
    entry.wins += 1;
    entry.points += WIN_POINTS[(r.bot as Difficulty | null) ?? 'person'];
    tally.set(r.user as bigint, entry);
  }
  const dated = frame && frame !== 'all' ? start : ALL_TIME_MARK;
  return [...tally].map(([user, { wins, points }]) => ({
    id: computedScoreId(QUADREX_LEADERBOARD, user, frame ?? 'all', dated),
    user,
    leaderboard: QUADREX_LEADERBOARD,
    game: QUADREX_GAME,
    columns: [String(wins), String(points)],
    created: new Date(dated),
  }));
}

function reportedScores(platform: Platform, board: bigint, frame: FrameSize | undefined, now: number): WireRecord[] {
  const [start, end] = frame ? zoneFrame(frame, now) : [0, Number.MAX_SAFE_INTEGER];
  return platform.db
    .all('SELECT * FROM scores WHERE leaderboard = ? AND created >= ? AND created < ?', board, start, end)
    .map((r) => ({ id: r.id as bigint, user: r.user as bigint, leaderboard: board, game: r.game as bigint, columns: JSON.parse(String(r.columns)) as string[], created: date(r.created) }));
}

/** Each user's best score (greatest first column), best first. */
function bestPerUser(scores: WireRecord[], limit: number): WireRecord[] {
  const value = (s: WireRecord) => Number((s.columns as string[])[0]);
  const best = new Map<bigint, WireRecord>();
  for (const s of scores) {
    const held = best.get(s.user as bigint);
    if (!held || value(s) > value(held)) best.set(s.user as bigint, s);
  }
  return [...best.values()].sort((a, b) => value(b) - value(a)).slice(0, limit);
}

const FRAME_SIZES = new Set(['hour', 'day', 'week', 'month', 'quarter', 'year']);

export function register(r: Registry): void {
  r.operation('listGames', (req: { internal?: boolean }, _caller, platform) => {
    const rows = req?.internal === undefined
      ? platform.db.all('SELECT * FROM games WHERE public = 1 ORDER BY id')
      : platform.db.all('SELECT * FROM games WHERE public = 1 AND internal = ? ORDER BY id', req.internal ? 1 : 0);
    return { games: rows.map(gameRecord), developers: [], publishers: [] };
  });

  r.operation('newAiQuadrexMatch', (req: unknown, caller, platform) => {
    if (typeof req !== 'string' || !DIFFICULTIES.includes(req as Difficulty)) throw badRequest(`expected one of ${DIFFICULTIES.join(', ')}`);
    const difficulty = req as Difficulty;
    const bot = userId(platform, BOT_USERNAMES[difficulty]);
    // The visitor always opens (plays X); a signed-out one plays as the guest.
    const row = caller.user === undefined
      ? createMatch(platform, userId(platform, GUEST), bot, { bot: difficulty, guestIp: caller.ip })
      : createMatch(platform, caller.user, bot, { bot: difficulty });
    return matchRecord(row);
  });

  r.operation('placePiece', (req: { match: bigint; square: number }, caller, platform) => {
    const row = matchRow(platform, req.match);
    const piece = pieceOf(platform, row, caller);
    play(platform, row, piece, req.square);
    return undefined;
  });

  r.operation('getQuadrexGame', (req: unknown, _caller, platform) => matchRecord(matchRow(platform, req)));

  r.operation('getQuadrexReplay', (req: unknown, _caller, platform) => {
    const row = matchRow(platform, typeof req === 'object' && req !== null && 'id' in req ? (req as { id: unknown }).id : req);
    const moves = platform.db
      .all('SELECT * FROM quadrex_moves WHERE match = ? ORDER BY turn', row.id)
      .map((m) => ({ turn: Number(m.turn), square: Number(m.square), player: m.player as bigint, board: String(m.board), at: date(m.created) }));
    return { match: matchRecord(row), moves };
  });

  r.operation('listQuadrexMatches', (req: { finished?: boolean }, caller, platform) => {
    const me = requireUser(caller);
    const state = req?.finished === undefined ? '' : req.finished ? "AND substr(board, 10, 1) <> '0'" : "AND substr(board, 10, 1) = '0'";
    return platform.db
      .all(`SELECT * FROM quadrex_matches WHERE (x = ? OR o = ?) ${state} ORDER BY coalesce(last_turn, created) DESC LIMIT 100`, me, me)
      .map(matchRecord);
  });

  // The same live record under the catalogue's three names; one needs a session.
  const watch = (id: unknown, send: (value: unknown) => void, platform: Platform) => {
    const row = matchRow(platform, id);
    send(matchRecord(row));
    return { close: onMatch(platform, row.id as bigint, send) };
  };
  r.stream('listenForQuadrexPlays', (req: unknown, _caller, send, platform) => watch(req, send, platform));
  r.stream('spectateQuadrexMatch', (req: unknown, _caller, send, platform) => watch(req, send, platform));
  r.stream('streamQuadrexMatch', (req: { id: bigint }, caller, send, platform) => {
    requireUser(caller);
    return watch(req.id, send, platform);
  });

  r.operation('shareGameResult', (req: { matchId: bigint; game: bigint; body?: string }, caller, platform) => {
    const me = requireUser(caller);
    if (toId(req.game) !== QUADREX_GAME) throw badRequest('game: only Quadrex results can be shared');
    const row = matchRow(platform, req.matchId);
    if (row.x !== me && row.o !== me) throw forbidden('You are not a player in this match');
    if (String(row.board)[9] === IN_PLAY) throw badRequest('The match is not over yet');
    if (platform.db.get('SELECT 1 AS x FROM shared_results WHERE match = ? AND user = ?', row.id, me)) throw conflict('Already shared');
    const opponentId = row.x === me ? row.o : row.x;
    const opponent = platform.db.get<{ username: string; name: string | null }>('SELECT username, name FROM users WHERE id = ?', opponentId);
    const outcome = row.winner === me ? 'Won' : row.winner === null ? 'Drew' : 'Lost';
    const moves = Number(row.turn) - FIRST_TURN;
    const body = req.body?.trim() || `${outcome} a Quadrex match against ${opponent?.name ?? opponent?.username ?? 'someone'} in ${moves} moves.`;
    const now = platform.clock.now();
    const post = platform.ids.next(now);
    platform.db.transaction(() => {
      platform.db.run('INSERT INTO posts (id, author, body, publish, created) VALUES (?, ?, ?, ?, ?)', post, me, body, now, now);
      platform.db.run('UPDATE users SET post_count = post_count + 1 WHERE id = ?', me);
      platform.db.run('INSERT INTO shared_results (match, user, post) VALUES (?, ?, ?)', row.id, me, post);
    });
    return post;
  });

  r.operation('listFriends', (_req, caller, platform) => {
    const me = requireUser(caller);
    return platform.db
      .all(
        `SELECT u.* FROM friendships f JOIN users u ON u.id = CASE WHEN f.low = ? THEN f.high ELSE f.low END
         WHERE f.low = ? OR f.high = ? ORDER BY lower(u.username)`,
        me, me, me,
      )
      .map(userRecord);
  });

  r.operation('proposeMatch', (req: { user: bigint; game: bigint }, caller, platform) => {
    const me = requireUser(caller);
    const target = platform.db.get('SELECT * FROM users WHERE id = ?', req.user);
    if (!target) throw notFound('User not found');
    if (target.id === me) throw badRequest('You cannot challenge yourself');
    if (isReserved(target)) throw badRequest('Computer opponents are challenged from the bot list');
    const game = platform.db.get('SELECT * FROM games WHERE id = ?', req.game);
    if (!game) throw notFound('Game not found');
    if (game.id !== QUADREX_GAME) throw badRequest('game: only Quadrex matches can be proposed');
    const pending = platform.db.get(
      `SELECT 1 AS x FROM match_proposals WHERE game = ? AND status = 'pending'
       AND ((from_user = ? AND to_user = ?) OR (from_user = ? AND to_user = ?))`,
      game.id, me, target.id, target.id, me,
    );
    if (pending) throw conflict('A challenge between you is already waiting');
    const now = platform.clock.now();
    const id = platform.ids.next(now);
    platform.db.run("INSERT INTO match_proposals (id, from_user, to_user, game, status, created) VALUES (?, ?, ?, ?, 'pending', ?)", id, me, target.id, game.id, now);
    // The challenge also arrives as a card in the direct chat.
    const chat = ensureDirectChat(platform, me, target.id as bigint);
    sendMessage(platform, me, chat, {
      content: `${String(game.title)} challenge`,
      messageType: 'gameInvite',
      metadata: { proposalId: String(id), gameSlug: String(game.slug), gameTitle: String(game.title) },
    });
    return id;
  });

  r.operation('listMatchProposals', (req: { game?: bigint; filter?: 'sent' | 'received' }, caller, platform) => {
    const me = requireUser(caller);
    const who = req?.filter === 'sent' ? 'from_user = ?' : req?.filter === 'received' ? 'to_user = ?' : '(from_user = ? OR to_user = ?)';
    const params: unknown[] = req?.filter ? [me] : [me, me];
    const byGame = req?.game === undefined ? '' : 'AND game = ?';
    if (req?.game !== undefined) params.push(req.game);
    const rows = platform.db.all(`SELECT * FROM match_proposals WHERE ${who} AND status = 'pending' ${byGame} ORDER BY created DESC LIMIT 100`, ...params);
    const ids = [...new Set(rows.flatMap((p) => [p.from_user as bigint, p.to_user as bigint]))];
    const users = ids.length ? platform.db.all(`SELECT * FROM users WHERE id IN (${ids.map(() => '?').join(',')})`, ...ids).map(userRecord) : [];
    return { proposals: rows.map(proposalRecord), users };
  });

  r.operation('acceptMatchProposal', (req: unknown, caller, platform) => {
    const me = requireUser(caller);
    const proposal = proposalRow(platform, req);
    if (proposal.to_user !== me) throw forbidden('Only the challenged player can accept');
    if (proposal.status !== 'pending') throw conflict('This challenge was already answered');
    // The challenger opens.
    const match = createMatch(platform, proposal.from_user as bigint, me);
    const now = platform.clock.now();
    platform.db.run("UPDATE match_proposals SET status = 'accepted', match = ?, updated = ? WHERE id = ?", match.id, now, proposal.id);
    const accepter = platform.db.get<{ username: string }>('SELECT username FROM users WHERE id = ?', me)!;
    createNotification(platform, proposal.from_user as bigint, {
      title: 'Challenge accepted',
      body: `${accepter.username} accepted your Quadrex challenge. Your move!`,
      category: 'general',
      href: `/play#quadrex-${String(match.id)}`,
    });
    return match.id as bigint;
  });

  r.operation('deleteMatchProposal', (req: unknown, caller, platform) => {
    const me = requireUser(caller);
    const proposal = proposalRow(platform, req);
    if (proposal.from_user !== me && proposal.to_user !== me) throw forbidden('This challenge is not yours');
    if (proposal.status !== 'pending') throw conflict('This challenge was already answered');
    platform.db.run('DELETE FROM match_proposals WHERE id = ?', proposal.id);
    return undefined;
  });

  r.operation('listHighScores', (req: { leaderboard: bigint; frameSize?: string }, _caller, platform) => {
    const board = platform.db.get('SELECT * FROM leaderboards WHERE id = ?', req.leaderboard);
    if (!board) throw notFound('Leaderboard not found');
    const frame = req.frameSize as FrameSize | undefined;
    if (frame !== undefined && !FRAME_SIZES.has(frame)) throw badRequest('frameSize: unknown frame');
    const now = platform.clock.now();
    const all = board.id === QUADREX_LEADERBOARD ? quadrexScores(platform, frame, now) : reportedScores(platform, board.id as bigint, frame, now);
    const scores = bestPerUser(all, 100);
    const ids = scores.map((s) => s.user as bigint);
    const users = ids.length ? platform.db.all(`SELECT * FROM users WHERE id IN (${ids.map(() => '?').join(',')})`, ...ids).map(userRecord) : [];
    return { scores, users, leaderboards: [leaderboardRecord(board)] };
  });

  r.operation('listAchievements', (req: { game?: bigint }, _caller, platform) => {
    const rows = req?.game === undefined
      ? platform.db.all('SELECT * FROM achievements ORDER BY points, id')
      : platform.db.all('SELECT * FROM achievements WHERE game = ? ORDER BY points, id', req.game);
    return rows.map(achievementRecord);
  });

  r.stream('listenForAchievementGrants', (req: { game?: bigint }, caller, send, platform) => {
    const me = requireUser(caller);
    const game = req?.game === undefined ? undefined : toId(req.game);
    const mine = (grants: WireRecord[]) => grants.filter((g) => game === undefined || g.game === game);
    // What the user already holds comes first, so a list opened later shows it too.
    const held = mine(platform.db.all('SELECT * FROM achievement_grants WHERE user = ? ORDER BY granted', me).map(grantRecord));
    if (held.length) send(held);
    const stop = onGrants(platform, me, (grants) => {
      const wanted = mine(grants);
      if (wanted.length) send(wanted);
    });
    return { close: stop };
  });

  r.operation('startToveoGame', (_req, caller, platform) => {
    const me = requireUser(caller);
    const token = randomBytes(32).toString('base64url');
    const now = platform.clock.now();
    platform.db.run('INSERT INTO toveo_runs (token_hash, user, started, expires) VALUES (?, ?, ?, ?)', hashSecret(token), me, now, now + TOVEO_LONGEST_RUN_MS);
    return { sessionToken: token };
  });

  r.operation('reportToveoScore', (req: { bits: number; bytes: number; score: number; time: number; sessionToken: string }, caller, platform) => {
    const me = requireUser(caller);
    const run = platform.db.get('SELECT * FROM toveo_runs WHERE token_hash = ?', hashSecret(String(req.sessionToken)));
    // Someone else's token is as unknown to this caller as a made-up one.
    if (!run || run.user !== me) throw notFound('Unknown run');
    const now = platform.clock.now();
    if (Number(run.used) || Number(run.expires) <= now) throw unauthorized('This run has ended');
    // A run cannot report more time than passed since its start (a second's slack for the trip).
    if (req.time * 1000 > now - Number(run.started) + 1000) throw badRequest('time: longer than the run');
    platform.db.transaction(() => {
      platform.db.run('UPDATE toveo_runs SET used = 1 WHERE token_hash = ?', run.token_hash);
      platform.db.run(
        'INSERT INTO scores (id, user, leaderboard, game, columns, created) VALUES (?, ?, ?, ?, ?, ?)',
        platform.ids.next(now), me, TOVEO_LEADERBOARD, TOVEO_GAME, JSON.stringify([String(Math.floor(req.score)), String(req.time), String(req.bits), String(req.bytes)]), now,
      );
    });
    grant(platform, me, req.score >= 1000 ? ['toveo-first-run', 'toveo-high-flyer'] : ['toveo-first-run']);
    return undefined;
  });
}

import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { RunningPlatform } from '../src/app.ts';
import { chooseSquare } from '../src/games/bots.ts';
import { zoneFrame } from '../../web-ui/games/frames.ts';
import { openStream, post, sessionFor, start, type StreamClient } from './helpers.ts';

let running: RunningPlatform;
let base: string;
let ann: string;
let bob: string;
let cleo: string;
const streams: StreamClient[] = [];

const id = (name: string) => running.platform.userIdByUsername(name)!;

async function ok(path: string, body: unknown, session?: string): Promise<any> {
  const reply = await post(base, path, body, session);
  if (reply.status !== 200) throw new Error(`${path}: ${reply.status} ${reply.text}`);
  return reply.value;
}

async function stream(path: string, session: string | undefined, request: unknown): Promise<StreamClient> {
  const client = await openStream(base, path, session, request);
  streams.push(client);
  await client.next((m) => m?.authenticated === true, 'acknowledgement');
  return client;
}

beforeAll(async () => {
  process.env.QUADREX_BOT_MS = '0';
  running = await start({ rateLimits: false });
  base = running.url;
  [ann, bob, cleo] = ['ann', 'bob', 'cleo'].map((name) => sessionFor(running, name));
});

afterAll(async () => {
  for (const s of streams) s.close();
  await running.close();
});

describe('a match against a computer opponent', () => {
  it('plays to a win, moving points, granting and streaming the first win', async () => {
    const before = (await ok('/get-current-user', undefined, ann)).user.points as bigint;
    const match = await ok('/new-ai-quadrex-match', 'novice', ann);
    expect(match).toMatchObject({ X: id('ann'), O: id('qeltNoviceQuadrexBot'), board: '---------0', turn: 1, whoseTurn: id('ann') });
    const plays = await stream('/listen-for-quadrex-plays', undefined, match.id);
    const grants = await stream('/listen-for-achievement-grants', ann, { game: 1n });
    const notes = await stream('/listen-for-notifications', ann, undefined);

    // ann plays the solved game: the first player's forced win.
    let record = await plays.next((m) => m.id === match.id && m.turn === 1);
    while (record.winner === undefined && record.board[9] === '0') {
      const square = chooseSquare('hard', record.board, record.turn);
      await ok('/place-piece', { match: match.id, square }, ann);
      const turn = record.turn;
      // The bot answers on its own; wait for its move or the end.
      record = await plays.next((m) => m.turn >= turn + 2 || (m.turn > turn && (m.winner !== undefined || m.board[9] !== '0')));
    }
    expect(record.winner).toBe(id('ann'));
    const after = (await ok('/get-current-user', undefined, ann)).user.points as bigint;
    // 10 for beating the novice, 10 for the first win.
    expect(after - before).toBe(20n);
    const granted = await grants.next((m) => Array.isArray(m) && m.length > 0);
    expect(granted[0]).toMatchObject({ achievement: 1n, user: id('ann') });
    const note = await notes.next((m) => m?.category === 'achievement');
    expect(note.body).toBe('First Win: Win a Quadrex match.');
  });

  // The seeded running match: bob (X) against ann (O), ann to move on '---O---X-0'.
  it.each([
    { name: 'a taken cell', who: 'ann', square: 3, status: 409, text: 'That cell is taken' },
    { name: 'the player who must wait', who: 'bob', square: 0, status: 409, text: 'It is not your turn' },
    { name: 'someone outside the match', who: 'cleo', square: 0, status: 401, text: 'You are not a player in this match' },
    { name: 'nobody signed in', who: 'nobody', square: 0, status: 401, text: 'You are not a player in this match' },
  ])('refuses a move by $name', async ({ who, square, status, text }) => {
    const mine = await ok('/list-quadrex-matches', { finished: false }, ann);
    const match = mine.find((m: { X: bigint; board: string }) => m.X === id('bob') && m.board === '---O---X-0');
    const session = { ann, bob, cleo }[who as 'ann'];
    const reply = await post(base, '/place-piece', { match: match.id, square }, session);
    expect([reply.status, reply.text]).toEqual([status, text]);
  });

  it('answers 404 for an unknown match, on the stream too', async () => {
    expect((await post(base, '/place-piece', { match: 12345n, square: 0 }, ann)).status).toBe(404);
    expect((await post(base, '/get-quadrex-game', 12345n)).status).toBe(404);
    const plays = await openStream(base, '/listen-for-quadrex-plays', undefined, 12345n);
    streams.push(plays);
    expect(await plays.closed()).toMatchObject({ code: 1008, reason: 'Match not found' });
  });

  it('keeps the replay of every move', async () => {
    const match = await ok('/new-ai-quadrex-match', 'easy', ann);
    const plays = await stream('/listen-for-quadrex-plays', undefined, match.id);
    await ok('/place-piece', { match: match.id, square: 4 }, ann);
    await plays.next((m) => m.turn === 3);
    const replay = await ok('/get-quadrex-replay', match.id);
    expect(replay.moves.map((m: { turn: number }) => m.turn)).toEqual([1, 2]);
    expect(replay.moves[0]).toMatchObject({ square: 4, player: id('ann'), board: '----X----0' });
  });
});

describe('challenges between friends', () => {
  it('proposes, refuses a second, accepts once and opens a match the challenger starts', async () => {
    const proposal = await ok('/propose-match', { user: id('cleo'), game: 1n }, ann);
    expect((await post(base, '/propose-match', { user: id('ann'), game: 1n }, cleo)).status).toBe(409);
    const listed = await ok('/list-match-proposals', { game: 1n, filter: 'received' }, cleo);
    expect(listed.proposals.map((p: { id: bigint }) => p.id)).toContain(proposal);
    expect(listed.users.map((u: { username: string }) => u.username)).toEqual(expect.arrayContaining(['ann', 'cleo']));
    // The invite card arrives in their direct chat.
    const { chats } = await ok('/list-chats', {}, cleo);
    const dm = chats.find((c: any) => c.chat.type === 'dm' && c.users.some((u: any) => u.username === 'ann'));
    const messages = await ok('/list-chat-messages', { chat: dm.chat.id, limit: 1 }, cleo);
    const last = (messages.messages ?? messages)[0];
    expect(last).toMatchObject({ messageType: 'gameInvite', metadata: { proposalId: String(proposal), gameSlug: 'quadrex', gameTitle: 'Quadrex' } });

    expect((await post(base, '/accept-match-proposal', proposal, ann)).status).toBe(403);
    expect((await post(base, '/delete-match-proposal', proposal, bob)).status).toBe(403);
    const matchId = await ok('/accept-match-proposal', proposal, cleo);
    expect((await post(base, '/accept-match-proposal', proposal, cleo)).status).toBe(409);
    expect(await ok('/get-quadrex-game', matchId)).toMatchObject({ X: id('ann'), O: id('cleo'), whoseTurn: id('ann') });
    const active = await ok('/list-quadrex-matches', { finished: false }, cleo);
    expect(active.map((m: { id: bigint }) => m.id)).toContain(matchId);
  });

  it('withdraws and declines pending challenges', async () => {
    const proposal = await ok('/propose-match', { user: id('bob'), game: 1n }, cleo);
    await ok('/delete-match-proposal', proposal, bob);
    expect((await post(base, '/delete-match-proposal', proposal, cleo)).status).toBe(404);
    expect((await post(base, '/propose-match', { user: id('qeltHardQuadrexBot'), game: 1n }, ann)).status).toBe(400);
    expect((await post(base, '/propose-match', { user: id('ann'), game: 1n }, ann)).status).toBe(400);
  });
});

describe('leaderboards', () => {
  it('counts Quadrex wins per frame, dating each count at its frame start', async () => {
    const week = await ok('/list-high-scores', { leaderboard: 2n, frameSize: 'week' });
    const all = await ok('/list-high-scores', { leaderboard: 2n });
    const [weekStart] = zoneFrame('week', Date.now());
    for (const s of week.scores) expect(s.created.getTime()).toBe(weekStart);
    const bobAll = all.scores.find((s: { user: bigint }) => s.user === id('bob'));
    // bob's two seeded wins; kai's 28-day-old win is outside this week.
    expect(bobAll.columns[0]).toBe('2');
    expect(week.scores.some((s: { user: bigint }) => s.user === id('kai'))).toBe(false);
    expect(all.leaderboards[0]).toMatchObject({ id: 2n, title: 'Quadrex' });
  });

  it('keeps each player’s best Toveo run, comparing numbers, within the frame', async () => {
    const all = await ok('/list-high-scores', { leaderboard: 1n });
    expect(all.scores.map((s: { columns: string[] }) => s.columns[0])).toEqual(['1520', '1240', '860', '410']);
    const month = await ok('/list-high-scores', { leaderboard: 1n, frameSize: 'month' });
    expect(month.scores.every((s: { user: bigint }) => s.user !== id('hugo') || Date.now() - 9 * 86_400_000 >= zoneFrame('month', Date.now())[0])).toBe(true);
    expect((await post(base, '/list-high-scores', { leaderboard: 99n })).status).toBe(404);
  });
});

describe('Toveo runs', () => {
  it('takes one score per start token, from its own user only', async () => {
    const { sessionToken } = await ok('/start-toveo-game', undefined, bob);
    expect((await post(base, '/report-toveo-score', { bits: 1, bytes: 2, score: 50, time: 0, sessionToken }, cleo)).status).toBe(404);
    expect((await post(base, '/report-toveo-score', { bits: 1, bytes: 2, score: 50, time: 3600, sessionToken }, bob)).status).toBe(400);
    await ok('/report-toveo-score', { bits: 1, bytes: 2, score: 50, time: 0, sessionToken }, bob);
    expect((await post(base, '/report-toveo-score', { bits: 1, bytes: 2, score: 9999, time: 0, sessionToken }, bob)).status).toBe(401);
    const achievements = await ok('/list-achievements', { game: 2n });
    expect(achievements.map((a: { name: string }) => a.name)).toEqual(['First Run', 'High Flyer']);
  });
});

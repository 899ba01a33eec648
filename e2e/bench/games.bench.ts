// The Quadrex board's costs in the real app against the local platform (figures are printed, never
// asserted): how long after a friend's move is made it shows on the board (the move's request leaves
// the bench until the cell's label changes in the page), and the longest gap between frames while
// moves land and the board drops (pieces grow in and fall with their transitions).
// Run with `npx vitest run --config vitest.bench.config.ts bench/games.bench.ts` in e2e/ after scripts/build.
import { readFile } from 'node:fs/promises';
import { afterAll, beforeAll, describe, it } from 'vitest';
import { chooseSquare } from '../../dev-platform/src/games/bots.ts';
import { startEnvironment, type Desktop, type Environment } from '../harness/desktop.ts';
import { devAct } from '../harness/observe.ts';
import { signedInAs, signIn, until } from '../harness/signin.ts';

const MOVES = Number(process.env.BENCH_MOVES ?? 30);

let env: Environment;
let app: Desktop;
let annId = '';
let cleoId = '';

interface MatchJson { id: string; X: string; board: string; turn: number; whoseTurn?: string; winner?: string }

const median = (values: number[]) => [...values].sort((a, b) => a - b)[values.length >> 1];
const act = (as: string, op: string, args?: unknown) => devAct(env.platformUrl, { as, op, args });

/** A new match ann (X) plays against cleo (O), open on ann's board. */
async function openFriendMatch(): Promise<string> {
  const proposal = String(await devAct(env.platformUrl, { as: 'ann', op: 'proposeMatch', args: { user: cleoId, game: '1' } }));
  const id = String(await devAct(env.platformUrl, { as: 'cleo', op: 'acceptMatchProposal', args: proposal }));
  maxGap = Math.max(maxGap, await frameGap());
  await app.evaluate((path: string) => {
    (window as unknown as { leaving: boolean }).leaving = true;
    localStorage.setItem('currentPath', path);
    setTimeout(() => location.reload(), 0);
  }, `/play#quadrex-${id}`);
  await until(app, 'the match on the board', () =>
    (!(window as unknown as { leaving?: boolean }).leaving && document.querySelectorAll('.board .cell').length === 9 && document.querySelector('.match-info .name')?.textContent) || null);
  await new Promise((r) => setTimeout(r, 500));
  // Every change of a cell's label is stamped with the wall clock, which the bench shares.
  await app.evaluate(() => {
    const w = window as unknown as { cellChanges: { at: number; label: string }[] };
    w.cellChanges = [];
    new MutationObserver((records) => {
      for (const r of records) w.cellChanges.push({ at: Date.now(), label: (r.target as Element).getAttribute('aria-label') ?? '' });
    }).observe(document.querySelector('.board .cells')!, { subtree: true, attributes: true, attributeFilter: ['aria-label'] });
    // The longest gap between frames from here on.
    const f = window as unknown as { frameGap: number };
    f.frameGap = 0;
    let last = performance.now();
    const tick = (now: number) => {
      f.frameGap = Math.max(f.frameGap, now - last);
      last = now;
      requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
  });
  return id;
}

let maxGap = 0;
const frameGap = () => app.evaluate(() => (window as unknown as { frameGap?: number }).frameGap ?? 0);

beforeAll(async () => {
  env = await startEnvironment('games-bench');
  app = await env.launch();
  await signIn(app, env.platformUrl, 'ann@demo.test');
  if ((await signedInAs(app, 'ann')) !== '@ann') throw new Error('sign-in failed');
  annId = ((await act('ann', 'getCurrentUser')) as { user: { id: string } }).user.id;
  cleoId = ((await act('cleo', 'getCurrentUser')) as { user: { id: string } }).user.id;
}, 180_000);
afterAll(async () => {
  await app?.quit();
  await env?.close();
});

describe('Quadrex board benchmarks', () => {
  it(`a friend's move shows on the board, over ${MOVES} moves; frame gaps meanwhile`, async () => {
    const delays: number[] = [];
    let id = await openFriendMatch();
    while (delays.length < MOVES) {
      const match = (await act('ann', 'getQuadrexGame', id)) as unknown as MatchJson;
      if (match.winner !== undefined || match.board[9] !== '0') {
        id = await openFriendMatch();
        continue;
      }
      const mover = match.whoseTurn === annId ? 'ann' : 'cleo';
      const square = chooseSquare('medium', match.board, match.turn)!;
      const before = (await app.evaluate(() => (window as unknown as { cellChanges: unknown[] }).cellChanges.length));
      const sent = Date.now();
      await act(mover, 'placePiece', { match: id, square });
      if (mover === 'cleo') {
        const shown = await until(app, 'the move on the board', (n: number) => {
          const changes = (window as unknown as { cellChanges: { at: number; label: string }[] }).cellChanges.slice(n);
          return changes.find((c) => /: O$/.test(c.label))?.at ?? null;
        }, before);
        delays.push(shown! - sent);
      } else {
        await until(app, 'ann’s move on the board', (n: number) => (window as unknown as { cellChanges: unknown[] }).cellChanges.length > n || null, before);
      }
      // Let the drop's move-down and transitions run inside the frame measurement.
      await new Promise((r) => setTimeout(r, 300));
    }
    const gap = Math.max(maxGap, await frameGap());
    const load = (await readFile('/proc/loadavg', 'utf8')).split(' ')[0];
    console.log(
      `friend's move to the board, ${delays.length} moves: ${median(delays)} ms median, ${Math.max(...delays)} ms max (target ≤ 150 ms); ` +
        `longest gap between frames meanwhile ${gap.toFixed(1)} ms; load average ${load}`,
    );
  });
});

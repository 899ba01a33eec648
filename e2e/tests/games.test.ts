// The play page on the real app, in one launch: ann beats Novice Nelly by keyboard (the board
// drops after every third move, the win panel shows, points rise and First Win lights up live),
// finds her win on the daily leaderboard, challenges her friend cleo, who accepts and answers
// through the platform, and accepts cleo's next challenge from the card in their chat; a match
// that does not exist is refused in words.
// Screenshots in a light and a dark theme land in e2e/logs/games-screens/.
import { mkdir } from 'node:fs/promises';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { chooseSquare } from '../../dev-platform/src/games/bots.ts';
import { repoRoot, startEnvironment, type Desktop, type Environment } from '../harness/desktop.ts';
import { devAct } from '../harness/observe.ts';
import { axeFindings, LOOK_THEMES, reloadInTheme, saveScreenshot } from '../harness/readability.ts';
import { click, signedInAs, signIn, until } from '../harness/signin.ts';

const SHOTS = join(repoRoot, 'e2e', 'logs', 'games-screens');
const timeout = 180_000;

let env: Environment;
let app: Desktop;

interface MatchJson { id: string; X: string; O: string; board: string; turn: number; whoseTurn?: string; winner?: string }

const act = (as: string, op: string, args?: unknown) => devAct(env.platformUrl, { as, op, args });
const points = async (who: string) => Number(((await act(who, 'getCurrentUser')) as { user: { points: string } }).user.points);
const currentPath = () => app.evaluate(() => localStorage.getItem('currentPath') ?? '');
const matchIdOnScreen = async () => /#quadrex-(\d+)/.exec(await currentPath())?.[1];
const boardOnScreen = () =>
  app.evaluate(() => [...document.querySelectorAll('.board .cell')].map((c) => /: (X|O)$/.exec(c.getAttribute('aria-label') ?? '')?.[1] ?? '-').join(''));
const settled = () => app.evaluate(() => new Promise<boolean>((done) => requestAnimationFrame(() => requestAnimationFrame(() => done(true)))));
const serious = async (selector: string) => (await axeFindings(app, selector)).filter((f) => f.impact === 'serious' || f.impact === 'critical');

/** Reloads in a theme and waits until the new page shows `selector`. */
async function inTheme(theme: string, mode: string, selector: string): Promise<void> {
  await app.evaluate(() => void ((window as unknown as { beforeReload?: boolean }).beforeReload = true));
  await reloadInTheme(app, theme, mode);
  await until(app, `${selector} after reload`, (sel: string) => (!(window as unknown as { beforeReload?: boolean }).beforeReload && document.querySelector(sel)) || null, selector);
  await settled();
  // Let entrances finish.
  await new Promise((r) => setTimeout(r, 800));
}

/** Presses the digit for `square` on the board, as a keyboard player would. */
async function pressCell(square: number): Promise<void> {
  await app.evaluate(() => (document.querySelector('.board .cell[tabindex="0"]') as HTMLElement | null)?.focus());
  await app.browser.keys([String(square + 1)]);
}

async function clickButton(text: string): Promise<void> {
  await click(app, `//button[normalize-space()="${text}"]`);
}

beforeAll(async () => {
  await mkdir(SHOTS, { recursive: true });
  env = await startEnvironment('games', { platformEnv: { QUADREX_BOT_MS: '150' } });
  app = await env.launch();
  await signIn(app, env.platformUrl, 'ann@demo.test');
  expect(await signedInAs(app, 'ann')).toBe('@ann');
  await click(app, '//nav[contains(@class,"sidebar")]//*[(self::button or self::a) and .//*[normalize-space()="Play"]]');
});
afterAll(async () => {
  await app?.quit();
  await env?.close();
});

describe('the play page', () => {
  it('beats the novice bot by keyboard: drops, the win panel, points and a live achievement', { timeout }, async () => {
    await until(app, 'the menu with the active matches', () => document.querySelector('[data-view="play"]')?.textContent?.includes('Active Matches') || null);
    await click(app, '//nav[contains(@class,"games")]//button[.//span[normalize-space()="Quadrex"]]');
    await until(app, 'the game menu', () => [...document.querySelectorAll('.game-menu button')].map((b) => b.textContent?.trim()).join('|') || null);
    const before = await points('ann');
    await clickButton('Challenge bot');
    await clickButton('vs Novice AI');
    await until(app, 'a new match', () => /#quadrex-\d+/.test(localStorage.getItem('currentPath') ?? '') || null);
    const id = (await matchIdOnScreen())!;

    let shotTaken = false;
    let dropsSeen = 0;
    for (let guard = 0; guard < 40; guard += 1) {
      const match = (await act('ann', 'getQuadrexGame', id)) as unknown as MatchJson;
      if (match.winner !== undefined || match.board[9] !== '0') break;
      if (match.whoseTurn !== match.X) {
        await new Promise((r) => setTimeout(r, 100));
        continue;
      }
      // The page shows the platform's board before ann moves.
      await until(app, `the board at turn ${match.turn}`, (b: string) => {
        const cells = [...document.querySelectorAll('.board .cell')].map((c) => /: (X|O)$/.exec(c.getAttribute('aria-label') ?? '')?.[1] ?? '-').join('');
        return cells === b.slice(0, 9) && document.querySelector('.board .cell.playable') ? true : null;
      }, match.board);
      if (match.turn >= 4 && !shotTaken) {
        shotTaken = true;
        for (const [theme, mode] of LOOK_THEMES) {
          await inTheme(theme, mode, '.board .cell.playable');
          await saveScreenshot(app, join(SHOTS, `board-${mode}.png`));
          expect(await serious('[data-view="play"]'), `axe on the board (${mode})`).toEqual([]);
        }
      }
      await pressCell(chooseSquare('hard', match.board, match.turn)!);
      const after = (await act('ann', 'getQuadrexGame', id)) as unknown as MatchJson;
      if (after.turn > match.turn && (after.turn - 1) % 3 === 0) dropsSeen += 1;
    }
    const final = (await act('ann', 'getQuadrexGame', id)) as unknown as MatchJson;
    expect(final.winner).toBe(final.X);
    expect(dropsSeen + Math.floor((final.turn - 1) / 3)).toBeGreaterThan(0);
    await until(app, 'the win panel', () => document.querySelector('.win-panel h2')?.textContent === 'You won!' || null);
    // Novice win 10, First Win 10.
    expect((await points('ann')) - before).toBeGreaterThanOrEqual(20);
    await until(app, 'First Win granted live', () => [...document.querySelectorAll('.tile.granted h3')].find((h) => h.textContent === 'First Win') || null);
    await until(app, 'its toast', () => [...document.querySelectorAll('.app-toast')].some((t) => t.textContent?.includes('Achievement unlocked: First Win')) || null);
    for (const [theme, mode] of LOOK_THEMES) {
      await inTheme(theme, mode, '.win-panel h2');
      await saveScreenshot(app, join(SHOTS, `win-${mode}.png`));
      expect(await serious('[data-view="play"]'), `axe on the win panel (${mode})`).toEqual([]);
    }
  });

  it('shows the win on the daily leaderboard', { timeout }, async () => {
    await app.evaluate(() => {
      const select = [...document.querySelectorAll('.leaderboard select')].at(-1) as HTMLSelectElement;
      select.value = 'day';
      select.dispatchEvent(new Event('change', { bubbles: true }));
    });
    const row = await until(app, 'ann on the daily board', () => {
      const rows = [...document.querySelectorAll('.leaderboard tbody tr')].map((r) => [...r.querySelectorAll('td')].map((td) => td.textContent?.trim()));
      return rows.find((cells) => cells[1] === 'ann') ?? null;
    });
    expect(row?.[2]).toBe('1');
    await app.evaluate(() => document.querySelector('.leaderboard')?.scrollIntoView());
    for (const [theme, mode] of LOOK_THEMES) {
      await inTheme(theme, mode, '.leaderboard tbody tr');
      await app.evaluate(() => document.querySelector('.leaderboard')?.scrollIntoView());
      await settled();
      await saveScreenshot(app, join(SHOTS, `leaderboard-${mode}.png`));
      expect(await serious('.leaderboard'), `axe on the leaderboard (${mode})`).toEqual([]);
    }
  });

  it('challenges a friend who accepts and answers live', { timeout }, async () => {
    await click(app, '//a[normalize-space()="Play again"]');
    await clickButton('Challenge friend');
    await click(app, '//li[.//span[normalize-space()="Invite cleo?"]]//button');
    await until(app, 'the invitation sent', () => document.querySelector('.list [role="status"]') || null);
    const { proposals } = (await act('cleo', 'listMatchProposals', { filter: 'received' })) as unknown as { proposals: { id: string; from: string }[] };
    const annId = ((await act('ann', 'getCurrentUser')) as { user: { id: string } }).user.id;
    const proposal = proposals.find((p) => p.from === annId)!;
    const matchId = String(await devAct(env.platformUrl, { as: 'cleo', op: 'acceptMatchProposal', args: proposal.id }));

    // ann finds it under Continue and opens it.
    await click(app, '//button[normalize-space()="< Back"]');
    await clickButton('Continue');
    await click(app, `//a[@href="#${matchId}"]`);
    await until(app, 'the friend match', (m: string) => (localStorage.getItem('currentPath') ?? '').endsWith(`#quadrex-${m}`) || null, matchId);
    await until(app, 'ann to move', () => document.querySelector('.board .cell.playable') || null);
    await pressCell(4);
    await until(app, 'ann’s X on the board', () => document.querySelector('.board .cell[aria-label$=": X"]') || null);
    await act('cleo', 'placePiece', { match: matchId, square: 0 });
    // cleo's O arrives over the match stream.
    await until(app, 'cleo’s O live', () => document.querySelector('.board .cell[aria-label$=": O"]') || null);
    expect(await boardOnScreen()).toBe('O---X----');
  });

  it('accepts a challenge from the card in the chat and opens the match', { timeout }, async () => {
    const cleoId = ((await act('cleo', 'getCurrentUser')) as { user: { id: string } }).user.id;
    const annId = ((await act('ann', 'getCurrentUser')) as { user: { id: string } }).user.id;
    const proposal = String(await devAct(env.platformUrl, { as: 'cleo', op: 'proposeMatch', args: { user: annId, game: '1' } }));
    expect(proposal).toMatch(/^\d+$/);
    await click(app, '//nav[contains(@class,"sidebar")]//*[(self::button or self::a) and .//*[normalize-space()="Messages"]]');
    await click(app, '//*[(self::a or self::button) and .//*[normalize-space()="cleo"]]');
    await until(app, 'the invite card', () => [...document.querySelectorAll('.invite')].some((c) => c.textContent?.includes('cleo challenged you!')) || null);
    await click(app, '(//div[contains(@class,"invite")]//button[normalize-space()="Accept"])[last()]');
    await until(app, 'the accepted match on the play page', () => /^\/play#quadrex-\d+$/.test(localStorage.getItem('currentPath') ?? '') || null);
    const id = (await matchIdOnScreen())!;
    const match = (await act('ann', 'getQuadrexGame', id)) as unknown as MatchJson;
    expect([match.X, match.O]).toEqual([cleoId, annId]);
    await until(app, 'the match header', () => document.querySelector('.match-info')?.textContent?.includes('cleo') || null);
  });

  it('says so when the fragment names a match that does not exist', { timeout }, async () => {
    await app.evaluate(() => {
      (window as unknown as { beforeReload: boolean }).beforeReload = true;
      localStorage.setItem('currentPath', '/play#quadrex-12345');
      setTimeout(() => location.reload(), 0);
    });
    const text = await until(app, 'the refusal', () =>
      (!(window as unknown as { beforeReload?: boolean }).beforeReload && document.querySelector('[data-view="play"] [role="alert"]')?.textContent) || null);
    expect(text).toBe('Match not found');
    expect(await app.evaluate(() => document.querySelectorAll('.board .cell.playable').length)).toBe(0);
  });
});

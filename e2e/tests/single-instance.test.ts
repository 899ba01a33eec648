// One copy per data folder: a later launch hands its arguments to the running copy and leaves with
// status 0; the running copy comes forward and passes a link to its page as "deep-link". Also the
// window toggle pressed from outside, and a copy that starts while another client holds the toggle.
import { execFile } from 'node:child_process';
import { readFile } from 'node:fs/promises';
import { setTimeout as sleep } from 'node:timers/promises';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startEnvironment, type Desktop, type Environment } from '../harness/desktop.ts';
import { stop, waitFor } from '../harness/processes.ts';

let env: Environment;
let app: Desktop;

beforeAll(async () => {
  env = await startEnvironment('single-instance');
  app = await env.launch();
  // What the page hears, as the web UI's own listener would.
  await app.evaluate(async () => {
    const w = window as any;
    w.__deepLinks = [];
    await w.__QELT__.event.listen('deep-link', (event: { payload: unknown }) => w.__deepLinks.push(event.payload));
  });
});
afterAll(async () => env?.close());

function xdotool(...args: string[]): Promise<string> {
  return new Promise((resolveOut, reject) => {
    execFile('xdotool', args, { env: { ...process.env, DISPLAY: env.display }, timeout: 5000 }, (err, stdout) =>
      err ? reject(err) : resolveOut(stdout.trim()),
    );
  });
}

const deepLinks = () => app.evaluate(() => (window as any).__deepLinks as unknown[]);
const mainWindows = () => env.visibleWindows('QELT');

/** Waits until exactly one "QELT" window is mapped and holds the keyboard focus. */
async function shownAndFocused(): Promise<void> {
  await waitFor('the main window did not come forward with the focus', async () => {
    const shown = await mainWindows();
    return shown.length === 1 && shown[0] === (await xdotool('getwindowfocus')) ? true : undefined;
  });
}

async function toggleHidden(): Promise<void> {
  await xdotool('key', 'ctrl+shift+l');
  await waitFor('Ctrl+Shift+L did not hide the main window', async () =>
    (await mainWindows()).length === 0 ? true : undefined,
  );
}

/** Starts a second copy on the same data folder and returns its exit status. */
async function secondLaunch(name: string, args: string[] = []): Promise<number | string> {
  const copy = env.startDesktop(name, ['--data-dir', app.dataDir, ...args]);
  return Promise.race([copy.exited, sleep(20_000).then(() => 'still running')]);
}

describe('second launch', () => {
  it('toggles the main window with Ctrl+Shift+L pressed in another client', async () => {
    await waitFor('the main window never showed', async () => ((await mainWindows()).length === 1 ? true : undefined));
    await toggleHidden();
    await xdotool('key', 'ctrl+shift+l');
    await shownAndFocused();
  });

  it('brings the hidden window forward without a link, then hands a link over once and unchanged', async () => {
    await toggleHidden();
    expect(await secondLaunch('bare')).toBe(0);
    await shownAndFocused();

    await toggleHidden();
    const link = 'qelt://open/messages/42';
    expect(await secondLaunch('linked', [link])).toBe(0);
    await shownAndFocused();
    await waitFor('no deep-link reached the page', async () => ((await deepLinks()).length > 0 ? true : undefined));

    // Hand-overs are handled in order: once this bare launch has shown the window, anything the
    // earlier ones emitted has reached the page too.
    await toggleHidden();
    expect(await secondLaunch('bare-again')).toBe(0);
    await shownAndFocused();
    expect(await deepLinks()).toEqual([link]);
  });

  it('starts a copy of another data folder although the toggle is taken, with the warning', async () => {
    const other = env.startDesktop('other', ['--data-dir', env.newDataDir()]);
    try {
      await waitFor('the other copy never showed its window', async () =>
        (await mainWindows()).length === 2 ? true : undefined, { child: other, timeoutMs: 30_000 },
      );
      // Refused because the first copy holds it, not for any other reason.
      const warning = /Could not register global shortcuts: .*in use/;
      await waitFor('the other copy did not warn about the taken toggle', async () =>
        warning.test(await readFile(other.log, 'utf8')) ? true : undefined,
        { child: other },
      );
    } finally {
      await stop(other);
    }
  });
});

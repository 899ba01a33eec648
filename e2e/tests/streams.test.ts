// Pictures and live data from the local platform on the real app. The signed-in user's face in
// the sidebar comes from the platform's image route. Then, with the window in the tray, the platform goes
// away for a minute — longer than the sockets' five retries — and comes back. Nothing reopens the
// sockets until the user shows the window; after that a direct message raises the tray badge and
// a system notification again, without a restart.
import { afterAll, beforeAll, expect, it } from 'vitest';
import { startDbusPeer, type DbusPeer, type TrayItem } from '../harness/dbus-peer.ts';
import { startEnvironment, type Desktop, type Environment } from '../harness/desktop.ts';
import { busOf, devAct, eventually, openStreams } from '../harness/observe.ts';
import { signedInAs, signIn } from '../harness/signin.ts';

let env: Environment;
let peer: DbusPeer;
let app: Desktop;
let tray: TrayItem;

const OUTAGE_MS = 60_000;
// The chat-message and notification listeners, and the social stream (calls, purchases).
const LISTENERS = 3;
const pause = (ms: number) => new Promise((r) => setTimeout(r, ms));
const shown = async () => (await env.visibleWindows('QELT')).length > 0;
const streams = () => openStreams(env.platformUrl, 'ann');
const tooltip = () => peer.tooltip(tray);

async function toTray(): Promise<void> {
  expect(await app.invoke('minimize_to_tray')).toEqual({ ok: true, value: null });
  expect(await eventually(shown, (visible) => !visible)).toBe(false);
}

beforeAll(async () => {
  env = await startEnvironment('streams', { restartablePlatform: true });
  // Seeded unread notifications would keep the badge up: only the message count is under test.
  await devAct(env.platformUrl, { as: 'ann', op: 'markNotificationsRead', args: {} });
  app = await env.launch();
  peer = await startDbusPeer(await busOf(app));
  tray = (await eventually(() => peer.trayItems[0], Boolean))!;
  expect(tray, 'the tray item never registered with the watcher').toBeDefined();
  await app.evaluate(() => localStorage.setItem('qelt-notification-style', 'os'));
  await signIn(app, env.platformUrl, 'ann@demo.test');
  expect(await signedInAs(app, 'ann')).toBe('@ann');
  expect(await eventually(streams, (n) => n === LISTENERS)).toBe(LISTENERS);
});
afterAll(async () => {
  await app?.quit();
  peer?.close();
  await env?.close();
});

it('shows the signed-in user\'s picture from the local platform in the sidebar', async () => {
  const picture = await eventually(
    () => app.evaluate(() => {
      const img = document.querySelector<HTMLImageElement>('.user-button img');
      return img?.complete ? { src: img.src, width: img.naturalWidth, shown: getComputedStyle(img).opacity === '1' } : undefined;
    }),
    (found) => found !== undefined && found.width > 0,
  );
  expect(picture?.src).toBe(`${env.platformUrl}/img/dev/avatar-ann/avatar`);
  expect(picture?.width).toBeGreaterThan(0);
  expect(picture?.shown).toBe(true);
});

it('a direct message after a minute-long platform outage still reaches the tray and the desktop', { timeout: 180_000 }, async () => {
  await toTray();
  await env.stopPlatform();
  await pause(OUTAGE_MS);
  await env.startPlatform();

  // The listeners' retries end 31 s into the outage: back up, the platform hears nothing from them
  // while the app is hidden. Only the social stream keeps trying on its own back-off (≤ 30 s apart).
  await pause(3_000);
  expect(await streams()).toBeLessThanOrEqual(1);

  // A panel's primary click on the tray item shows the window; the page tries again.
  await peer.activate(tray);
  expect(await eventually(shown, Boolean)).toBe(true);
  expect(await eventually(streams, (n) => n === LISTENERS)).toBe(LISTENERS);
  await toTray();

  const before = peer.notifications.length;
  await devAct(env.platformUrl, { as: 'bob', dm: 'ann', text: 'Still there?' });
  const notified = await eventually(() => peer.notifications.slice(before), (list) => list.length > 0);
  expect(notified).toEqual([{ appName: 'QELT', summary: 'Message from bob', body: 'Still there?' }]);
  expect(await eventually(tooltip, (text) => text === 'QELT - 1 messages, 0 notifications')).toBe('QELT - 1 messages, 0 notifications');
});

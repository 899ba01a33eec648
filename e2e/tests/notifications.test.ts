// A direct message while the real app sits in the tray: the tray item (read over the test bus, as a
// panel reads it) gets the count and the badge, a system notification or the themed overlay tells
// the user, showing the window clears the badge, and a click on the overlay's toast brings the
// window back on that chat.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startDbusPeer, type DbusPeer, type TrayItem } from '../harness/dbus-peer.ts';
import { startEnvironment, type Desktop, type Environment } from '../harness/desktop.ts';
import { busOf, devAct, eventually } from '../harness/observe.ts';
import { signedInAs, signIn, until } from '../harness/signin.ts';

let env: Environment;
let peer: DbusPeer;
let app: Desktop;
let tray: TrayItem;
let plainIcon: string;

const timeout = 90_000;
const pause = (ms: number) => new Promise((r) => setTimeout(r, ms));

const act = (body: Record<string, unknown>) => devAct(env.platformUrl, body);

const shown = async (title: string) => (await env.visibleWindows(title)).length > 0;
const tooltip = () => peer.tooltip(tray);

/** Closes the main window to the tray and waits until it is off the screen. */
async function toTray(): Promise<void> {
  expect(await app.invoke('minimize_to_tray')).toEqual({ ok: true, value: null });
  expect(await eventually(() => shown('QELT'), (visible) => !visible)).toBe(false);
}

/** Signs in again with the notification style stored for the page (read when the page loads). */
async function signInWithStyle(style: 'os' | 'themed'): Promise<void> {
  await app.evaluate((value: string) => localStorage.setItem('qelt-notification-style', value), style);
  await signIn(app, env.platformUrl, 'ann@demo.test');
  expect(await signedInAs(app, 'ann')).toBe('@ann');
  // The listeners start right after sign-in; give their sockets a moment to be accepted.
  await until(app, 'the chat listener', () => document.querySelector('.user-button') !== null);
  await pause(1_000);
}

beforeAll(async () => {
  env = await startEnvironment('notifications');
  // Seeded unread notifications would keep the badge up: only the message count is under test.
  await act({ as: 'ann', op: 'markNotificationsRead', args: {} });
  app = await env.launch();
  // The tray item registers with a watcher whenever one appears on the bus, also after start-up.
  peer = await startDbusPeer(await busOf(app));
  tray = (await eventually(() => peer.trayItems[0], Boolean))!;
  expect(tray, 'the tray item never registered with the watcher').toBeDefined();
  plainIcon = await peer.iconPixmap(tray);
});
afterAll(async () => {
  await app?.quit();
  peer?.close();
  await env?.close();
});

describe('a direct message while the window is in the tray', () => {
  it('with style "os": the tray count and badge, then a system notification; showing the window clears both', { timeout }, async () => {
    await signInWithStyle('os');
    expect(await tooltip()).toBe('QELT');
    await toTray();

    await act({ as: 'bob', dm: 'ann', text: 'Are you <b>there</b>?' });
    const notified = await eventually(() => peer.notifications.slice(), (list) => list.length > 0);
    expect(notified).toEqual([{ appName: 'QELT', summary: 'Message from bob', body: 'Are you there?' }]);
    expect(await eventually(tooltip, (text) => text === 'QELT - 1 messages, 0 notifications')).toBe('QELT - 1 messages, 0 notifications');
    expect(await peer.iconPixmap(tray)).not.toBe(plainIcon);
    expect(await shown('QELT Notifications')).toBe(false);

    // A panel's primary click on the item.
    await peer.activate(tray);
    expect(await eventually(() => shown('QELT'), Boolean)).toBe(true);
    expect(await eventually(tooltip, (text) => text === 'QELT')).toBe('QELT');
    expect(await peer.iconPixmap(tray)).toBe(plainIcon);
  });

  it('with style "themed": the overlay shows the toast, and a click on it opens that chat in the main window', { timeout }, async () => {
    await signInWithStyle('themed');
    // Record what reaches the main page as links, to see the click arrive exactly once.
    await app.evaluate(async () => {
      const links: string[] = [];
      (window as any).__links = links;
      await (window as any).__QELT__.event.listen('deep-link', (event: { payload: string }) => links.push(event.payload));
    });
    await toTray();
    const before = peer.notifications.length;

    // The first toast builds the overlay window: its page, still loading, must show it all the same.
    const { chatId } = await act({ as: 'bob', dm: 'ann', text: 'Look at <i>this</i> board' });
    expect(await eventually(() => shown('QELT Notifications'), Boolean)).toBe(true);
    expect(await eventually(tooltip, (text) => text === 'QELT - 1 messages, 0 notifications')).toBe('QELT - 1 messages, 0 notifications');
    expect(await peer.iconPixmap(tray)).not.toBe(plainIcon);

    // The overlay's page shares the main page's web process, and so its WebDriver session.
    const main = await app.browser.getWindowHandle();
    const overlay = await eventually(
      async () => (await app.browser.getWindowHandles()).find((handle) => handle !== main),
      Boolean,
    );
    expect(overlay, 'WebDriver does not list the overlay window').toBeDefined();
    await app.browser.switchToWindow(overlay!);
    try {
      const cards = await eventually(
        () => app.browser.execute(() =>
          [...document.querySelectorAll('.toast-item')].map((item) => ({
            sender: item.querySelector('.sender')?.textContent,
            content: item.querySelector('.content')?.textContent,
          })),
        ),
        (list) => list?.length > 0,
      );
      expect(cards).toEqual([{ sender: 'bob', content: 'Look at this board' }]);
      await (await app.browser.$('.toast-item .content')).click();
    } finally {
      await app.browser.switchToWindow(main);
    }

    expect(await eventually(() => shown('QELT'), Boolean)).toBe(true);
    expect(await eventually(() => shown('QELT Notifications'), (visible) => !visible)).toBe(false);
    expect(await until(app, 'the chat on screen', () => document.querySelector('[data-view="messages"]') !== null)).toBe(true);
    expect(await app.evaluate(() => (window as any).__links)).toEqual([`qelt://open/messages/${chatId}`]);
    expect(await eventually(tooltip, (text) => text === 'QELT')).toBe('QELT');
    expect(await peer.iconPixmap(tray)).toBe(plainIcon);
    // The themed style never asks for a system notification.
    expect(peer.notifications.length).toBe(before);
  });

  it('keeps opening a chat from a toast to the overlay window', async () => {
    const refused = await app.invoke('open_chat_from_toast', { chatId: '42' });
    expect(refused).toEqual({ ok: false, error: 'open_chat_from_toast not allowed on window "main"' });
  });
});

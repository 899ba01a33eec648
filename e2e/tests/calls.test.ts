// Calls against a real LiveKit server. The desktop app's web engine (Debian's WebKitGTK 2.50) has
// media capture and reaches the server's signalling, but has no WebRTC peer connection: without the
// host's native call media (calls-desktop.test.ts holds a call through it) the desktop app must
// refuse to start a call it cannot hold (and ring nobody). The call journeys run
// the same web UI in Chromium instead: ann calls bob from their chat, bob answers from a second
// Chromium page through the LiveKit web client (fake microphones on both ends), audio flows, mute
// and push-to-talk gate ann's track, she leaves and rejoins from the banner, an unanswered call
// gives up after 30 s, and a media server that dies mid-call ends the call with the microphone
// released. Screenshots of the call view and the banner, light and dark, land in
// e2e/logs/calls-screens/.
import { mkdir, readFile } from 'node:fs/promises';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchChromium } from '../../web-ui/browser/harness.ts';
import { repoRoot, startEnvironment, type Desktop, type Environment } from '../harness/desktop.ts';
import { devAct, eventually } from '../harness/observe.ts';
import { saveScreenshot } from '../harness/readability.ts';
import { click, signedInAs, signIn, until } from '../harness/signin.ts';
import { FAKE_MEDIA, liveKitPeer, signedInContext } from '../harness/web.ts';

const SHOTS = join(repoRoot, 'e2e', 'logs', 'calls-screens');
const require = createRequire(import.meta.url);
const timeout = 120_000;

let env: Environment;
let chromium: Browser;
let context: BrowserContext;
let ann: Page;
let bob: Page | undefined;
let bobChat: string;
let bobId: string;

const act = (body: Record<string, unknown>) => devAct(env.platformUrl, body) as Promise<any>;
const activeCalls = async () => act({ as: 'bob', op: 'listActiveCalls', args: { callType: 'chat', referenceIds: [bobChat] } });

/** axe-core's serious and critical findings inside `selector` on ann's page. */
async function axeFindings(selector: string): Promise<string[]> {
  if (!(await ann.evaluate(() => 'axe' in window))) await ann.addScriptTag({ content: await readFile(require.resolve('axe-core/axe.min.js'), 'utf8') });
  return ann.evaluate(async (root) => {
    const axe = (window as any).axe;
    const result = await axe.run(document.querySelector(root), { resultTypes: ['violations'] });
    return result.violations
      .filter((v: any) => v.impact === 'serious' || v.impact === 'critical')
      .map((v: any) => `${v.id}: ${v.nodes.map((n: any) => n.target.join(' ')).join(', ')}`);
  }, selector);
}

async function inTheme(theme: string, mode: string) {
  await ann.evaluate(({ t, m }) => {
    localStorage.setItem('theme', t);
    localStorage.setItem('mode', m);
  }, { t: theme, m: mode });
  await ann.reload();
  await ann.locator('.sidebar').first().waitFor({ timeout: 60_000 });
}

async function openChat(name: string) {
  await ann.locator('nav.sidebar button', { hasText: 'Messages' }).first().click();
  await ann.locator('button.chat-row', { has: ann.locator('.name', { hasText: new RegExp(`^${name}$`) }) }).click();
  await ann.locator('.chat-header').waitFor();
}

/** Records ann's peer connections and captured tracks, so the test can read their state. */
const watchMedia = () =>
  ann.evaluate(() => {
    const w = window as any;
    if (w.__media) return;
    w.__media = { pcs: [] as RTCPeerConnection[], tracks: [] as MediaStreamTrack[] };
    const Native = window.RTCPeerConnection;
    w.RTCPeerConnection = class extends Native {
      constructor(...args: ConstructorParameters<typeof RTCPeerConnection>) {
        super(...args);
        w.__media.pcs.push(this);
      }
    };
    const capture = navigator.mediaDevices.getUserMedia.bind(navigator.mediaDevices);
    navigator.mediaDevices.getUserMedia = async (constraints) => {
      const stream = await capture(constraints);
      w.__media.tracks.push(...stream.getTracks());
      return stream;
    };
  });

/** Audio bytes ann has received over all her connections. */
const audioBytesIn = () =>
  ann.evaluate(async () => {
    let total = 0;
    for (const pc of (window as any).__media.pcs as RTCPeerConnection[]) {
      (await pc.getStats()).forEach((s: any) => {
        if (s.type === 'inbound-rtp' && s.kind === 'audio') total += s.bytesReceived ?? 0;
      });
    }
    return total;
  });

const micReleased = () => ann.evaluate(() => (window as any).__media.tracks.every((t: MediaStreamTrack) => t.readyState === 'ended'));

/** Bob answers in his own Chromium page with his own token and fake microphone. */
async function bobJoins() {
  const token = await act({ as: 'bob', op: 'getCallToken', args: { callType: 'chat', referenceId: bobChat } });
  bob = await liveKitPeer(context, env.platformUrl, token);
}

/** Whether ann's microphone reaches bob: undefined until she is in his room. */
const annHeardByBob = () =>
  bob!.evaluate(() => {
    const who = [...(window as any).room.remoteParticipants.values()][0];
    const mic = who?.getTrackPublication('microphone');
    return who ? (mic ? !mic.isMuted : false) : undefined;
  });

async function bobLeaves() {
  await bob?.evaluate(() => (window as any).room.disconnect());
  await bob?.close();
  bob = undefined;
}

const status = () => ann.locator('.call-view [role="status"]').textContent();

beforeAll(async () => {
  await mkdir(SHOTS, { recursive: true });
  // The host's call media is left without a capture element, so the desktop app has no way to hold a call.
  env = await startEnvironment('calls', { liveKit: true, appEnv: { QELT_CALL_AUDIO_SRC: 'qeltnosuchsource' } });
  const chats = (await act({ as: 'ann', op: 'listChats', args: {} })).chats;
  const direct = chats.find((c: any) => c.users.length === 2 && c.users.some((u: any) => u.username === 'bob'));
  bobChat = direct.chat.id;
  bobId = direct.users.find((u: any) => u.username === 'bob').id;
}, 120_000);

afterAll(async () => {
  await chromium?.close();
  await env?.close();
});

describe('in the desktop app', () => {
  let app: Desktop;
  afterAll(async () => app?.quit());

  it('holds a call only where its web engine can: without WebRTC it says so and rings nobody', { timeout }, async () => {
    app = await env.launch();
    await signIn(app, env.platformUrl, 'ann@demo.test');
    expect(await signedInAs(app, 'ann')).toBe('@ann');
    await click(app, '//nav[contains(@class,"sidebar")]//button[.//*[normalize-space()="Messages"]]');
    await click(app, '//button[contains(@class,"chat-row")][.//*[normalize-space()="bob"]]');
    const webrtc = await app.evaluate(() => typeof (window as any).RTCPeerConnection === 'function');
    await click(app, 'button[aria-label="Start audio call"]');
    if (webrtc) {
      await until(app, 'the call', () => document.querySelector('.call-view')?.getAttribute('data-state') === 'connected');
      await click(app, '.call-view button[aria-label="End call"]');
      return;
    }
    const said = await until(app, 'the explanation', () => document.querySelector('.app-toast, [class*="toast"]')?.textContent?.includes('no WebRTC') && document.querySelector('.call-button')?.getAttribute('aria-label'));
    expect(said).toMatch(/no WebRTC/);
    await saveScreenshot(app, join(SHOTS, 'desktop-no-webrtc.png'));
    expect(await app.evaluate(() => document.querySelector('.call-view'))).toBeNull();
    expect((await activeCalls()).calls).toEqual([]);
  });
});

describe('in Chromium', () => {
  beforeAll(async () => {
    chromium = await launchChromium(FAKE_MEDIA);
    context = await signedInContext(chromium, env.platformUrl, 'ann@demo.test');
    ann = await context.newPage();
    await ann.goto(`${env.platformUrl}/`);
    await ann.locator('.sidebar').first().waitFor({ timeout: 60_000 });
    await inTheme('winter', 'light');
  }, 120_000);

  it('rings bob, bob answers, both see each other and ann receives live audio', { timeout }, async () => {
    await openChat('bob');
    await watchMedia();
    await ann.locator('button[aria-label="Start audio call"]').click();
    await expect.poll(status, { timeout: 20_000 }).toBe('Ringing bob…');
    expect(await ann.locator('.chat-header').count()).toBe(0);
    expect((await activeCalls()).calls).toHaveLength(1);

    await bobJoins();
    await ann.locator(`.call-view .tile[data-identity="${bobId}"]`).waitFor();
    await expect.poll(status).toBe('Call connected');
    expect(await ann.locator('.call-header .count').textContent()).toBe('2 participants');
    expect(await eventually(annHeardByBob, (heard) => heard === true)).toBe(true);
    const participants = await eventually(async () => (await activeCalls()).participants, (p: any[]) => p.length === 2);
    expect(participants.map((p: any) => p.userId).sort()).toContain(bobId);

    const before = await eventually(audioBytesIn, (n) => n > 0);
    expect(await eventually(audioBytesIn, (n) => n > before + 1000)).toBeGreaterThan(before + 1000);

    await ann.screenshot({ path: join(SHOTS, 'call-light.png') });
    expect(await axeFindings('.call-view'), 'axe on the call view (light)').toEqual([]);
  });

  it("mutes and unmutes, and push-to-talk gates ann's track while the key is held", { timeout }, async () => {
    await ann.locator('.call-view button[aria-label="Mute"]').click();
    expect(await eventually(annHeardByBob, (heard) => heard === false)).toBe(false);
    await ann.locator('.call-view button[aria-label="Unmute"]').click();
    expect(await eventually(annHeardByBob, (heard) => heard === true)).toBe(true);

    // By keyboard alone: Tab from the page's start reaches the microphone button, Enter mutes, Enter unmutes.
    await ann.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
    const focusedLabel = () => ann.evaluate(() => document.activeElement?.getAttribute('aria-label') ?? '');
    for (let presses = 0; presses < 400 && (await focusedLabel()) !== 'Mute'; presses++) await ann.keyboard.press('Tab');
    expect(await focusedLabel()).toBe('Mute');
    await ann.keyboard.press('Enter');
    expect(await eventually(annHeardByBob, (heard) => heard === false)).toBe(false);
    expect(await focusedLabel()).toBe('Unmute');
    await ann.keyboard.press('Enter');
    expect(await eventually(annHeardByBob, (heard) => heard === true)).toBe(true);

    await ann.locator('.call-view button[aria-label="Settings"]').click();
    expect((await ann.locator('.settings .key').textContent())?.trim()).toBe('Ctrl+Shift+Space');
    await ann.screenshot({ path: join(SHOTS, 'settings-light.png') });
    expect(await axeFindings('.settings'), 'axe on the call settings').toEqual([]);
    await ann.locator('.settings button[role="switch"][aria-labelledby="ptt-label"]').click();
    await ann.keyboard.press('Escape');
    // Push-to-talk starts silent.
    expect(await eventually(annHeardByBob, (heard) => heard === false)).toBe(false);
    expect(await ann.evaluate(() => localStorage.getItem('qelt:callPttEnabled'))).toBe('1');

    await ann.keyboard.down('Control');
    await ann.keyboard.down('Shift');
    await ann.keyboard.down('Space');
    expect(await eventually(annHeardByBob, (heard) => heard === true)).toBe(true);
    expect(await ann.locator('.call-view .control.transmitting').count()).toBe(1);
    // Released in any order: the modifier first still ends transmitting.
    await ann.keyboard.up('Control');
    await ann.keyboard.up('Shift');
    await ann.keyboard.up('Space');
    expect(await eventually(annHeardByBob, (heard) => heard === false)).toBe(false);

    await ann.locator('.call-view button[aria-label="Settings"]').click();
    await ann.locator('.settings button[role="switch"][aria-labelledby="ptt-label"]').click();
    await ann.keyboard.press('Escape');
    expect(await ann.evaluate(() => localStorage.getItem('qelt:callPttEnabled'))).toBe('0');
  });

  it('leaves, rejoins from the banner without ringing, and ends; the platform follows', { timeout }, async () => {
    await ann.locator('.call-view button[aria-label="End call"]').click();
    await ann.locator('.chat-header').waitFor();
    const remaining = await eventually(async () => (await activeCalls()).participants, (p: any[]) => p.length === 1);
    expect(remaining[0].userId).toBe(bobId);
    expect(await micReleased()).toBe(true);

    const banner = ann.locator('button.call-banner');
    await banner.waitFor();
    expect(await banner.textContent()).toContain('Call in progress');
    expect(await ann.locator('button[aria-label="Rejoin audio call"]').count()).toBe(1);
    await ann.screenshot({ path: join(SHOTS, 'banner-light.png') });
    expect(await axeFindings('.call-banner'), 'axe on the banner (light)').toEqual([]);

    await inTheme('default', 'dark');
    await banner.waitFor();
    await ann.screenshot({ path: join(SHOTS, 'banner-dark.png') });
    expect(await axeFindings('.call-banner'), 'axe on the banner (dark)').toEqual([]);

    await banner.click();
    await ann.locator('.call-view').waitFor();
    await ann.locator(`.call-view .tile[data-identity="${bobId}"]`).waitFor({ timeout: 60_000 });
    await expect.poll(status).toBe('Call connected');
    await ann.screenshot({ path: join(SHOTS, 'call-dark.png') });
    expect(await axeFindings('.call-view'), 'axe on the call view (dark)').toEqual([]);

    await ann.locator('.call-view button[aria-label="End call"]').click();
    await bobLeaves();
    await act({ as: 'bob', op: 'leaveCall', args: { callId: remaining[0].callId } }).catch(() => undefined);
    expect(await eventually(async () => (await activeCalls()).calls.length, (n) => n === 0)).toBe(0);
    await ann.locator('button[aria-label="Start audio call"]').waitFor();
    expect(await banner.count()).toBe(0);
  });

  it('gives up ringing after 30 s without an answer', { timeout }, async () => {
    await openChat('cleo');
    await ann.locator('button[aria-label="Start audio call"]').click();
    await expect.poll(status, { timeout: 20_000 }).toBe('Ringing cleo…');
    await expect.poll(status, { timeout: 40_000, interval: 1000 }).toBe('No answer');
    expect(await ann.locator('.waiting-tile').textContent()).toContain('No answer');
    await ann.locator('.waiting-tile button', { hasText: 'End call' }).click();
    await ann.locator('.chat-header').waitFor();
  });

  it('announces a call bob starts while ann looks at another chat', { timeout }, async () => {
    await ann.bringToFront();
    const call = await act({ as: 'bob', op: 'startCall', args: { callType: 'chat', referenceId: bobChat } });
    const toast = ann.locator('.app-toast', { hasText: 'bob is calling' });
    await toast.waitFor();
    await act({ as: 'bob', op: 'endCall', args: { callId: call.id } });
  });

  it('shows reconnecting when the media server dies, then a clear end, with the microphone released', { timeout: 150_000 }, async () => {
    await openChat('bob');
    await watchMedia();
    await ann.locator('button[aria-label="Start audio call"]').click();
    await ann.locator('.call-view[data-state="connected"]').waitFor();
    await env.stopLiveKit();
    await ann.locator('.call-view[data-state="reconnecting"]').waitFor({ timeout: 30_000 });
    await ann.locator('.call-view .lost[role="alert"]').waitFor({ timeout: 120_000 });
    expect(await micReleased()).toBe(true);
    await ann.locator('.call-view button[aria-label="End call"]').click();
    await ann.locator('.chat-header').waitFor();
  });
});

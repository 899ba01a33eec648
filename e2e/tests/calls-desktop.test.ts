// A call in the desktop app itself, whose web engine has no WebRTC: the host's native call media
// (its media process qelt-media, audio through GStreamer) against the real LiveKit server. ann calls
// bob from their chat in the desktop app, with a private PulseAudio whose microphone plays a 440 Hz
// tone; bob answers in Chromium through the LiveKit web client with its fake microphone. bob hears
// ann (his decoded audio energy rises), ann hears bob (the host counts his packets and plays them),
// mute and push-to-talk with the global key stop ann's audio (bob sees her muted), hanging up ends
// the media process, ann rejoins from the banner, and a call nobody answers ends in a voice message
// left as its voicemail. Screenshots of the call view (light and dark) and the voicemail recorder
// land in e2e/logs/calls-desktop-screens/.
import { execFile } from 'node:child_process';
import { mkdir, mkdtemp, readdir, readFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchChromium } from '../../web-ui/browser/harness.ts';
import { repoRoot, startEnvironment, type Desktop, type Environment } from '../harness/desktop.ts';
import { devAct, eventually } from '../harness/observe.ts';
import { pidsWithArgument } from '../harness/processes.ts';
import { hasPulseAudio, pulseEnv, startPulse, type PulseServer } from '../harness/pulse.ts';
import { axeFindings, reloadInTheme, saveScreenshot } from '../harness/readability.ts';
import { click, signIn, until } from '../harness/signin.ts';
import { FAKE_MEDIA, liveKitPeer } from '../harness/web.ts';

const SHOTS = join(repoRoot, 'e2e', 'logs', 'calls-desktop-screens');
const timeout = 120_000;
const pulseInstalled = await hasPulseAudio();
if (!pulseInstalled) console.warn('calls-desktop: skipped, pulseaudio is not installed (scripts/setup installs it for the call tests)');

let env: Environment;
let pulse: PulseServer | undefined;
let app: Desktop;
let chromium: Browser | undefined;
let context: BrowserContext;
let bob: Page | undefined;
let bobChat: string;
let bobId: string;
let annId: string;

const pause = (ms: number) => new Promise((r) => setTimeout(r, ms));
const act = (body: Record<string, unknown>) => devAct(env.platformUrl, body) as Promise<any>;
const activeCalls = async () => act({ as: 'bob', op: 'listActiveCalls', args: { callType: 'chat', referenceIds: [bobChat] } });
const callState = () => app.evaluate(() => document.querySelector('.call-view')?.getAttribute('data-state') ?? null);
const status = () => app.evaluate(() => document.querySelector('.call-view [role="status"]')?.textContent ?? null);

/** Keeps every call-media event the host sends the page (the page's own listeners are not readable). */
const recordHostEvents = () =>
  app.evaluate(async () => {
    const w = window as any;
    w.__callMedia = [];
    await w.__QELT__.event.listen('call-media', (event: { payload: unknown }) => w.__callMedia.push(event.payload));
  });

/** The host's latest traffic figures for the call. */
const hostStats = () =>
  app.evaluate(() => ((window as any).__callMedia as any[]).filter((e) => e.event === 'stats').at(-1) as { sentPackets: number; recvPackets: number } | undefined);

/** The app's media processes (children of the app named qelt-media). */
async function mediaProcesses(): Promise<number[]> {
  const [appPid] = await pidsWithArgument(app.dataDir);
  const found: number[] = [];
  for (const entry of await readdir('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    const info = await readFile(`/proc/${entry}/status`, 'utf8').catch(() => '');
    if (/^Name:\s*qelt-media$/m.test(info) && new RegExp(`^PPid:\\s*${appPid}$`, 'm').test(info)) found.push(Number(entry));
  }
  return found;
}

/** bob answers in Chromium with his own token, and plays what he receives (Chromium decodes only played audio). */
async function bobJoins() {
  const token = await act({ as: 'bob', op: 'getCallToken', args: { callType: 'chat', referenceId: bobChat } });
  bob = await liveKitPeer(context, env.platformUrl, token);
  await bob.evaluate(() => {
    const room = (window as any).room;
    const play = (track: any) => track.kind === 'audio' && document.body.appendChild(track.attach());
    room.on('trackSubscribed', play);
    for (const p of room.remoteParticipants.values()) for (const pub of p.trackPublications.values()) if (pub.track) play(pub.track);
  });
}

/** What bob gets from ann's microphone: her mute as he sees it and his decoded energy so far. */
const bobHearsAnn = () =>
  bob!.evaluate(async (id: string) => {
    const ann = (window as any).room.remoteParticipants.get(id);
    const pub = ann?.getTrackPublication('microphone');
    let energy = 0;
    (await pub?.track?.receiver?.getStats())?.forEach((r: any) => {
      if (r.type === 'inbound-rtp' && r.kind === 'audio') energy += r.totalAudioEnergy ?? 0;
    });
    return { present: !!ann, muted: pub ? pub.isMuted : true, energy };
  }, annId);

/** How much audio energy bob decodes from ann over `ms`. */
async function energyOver(ms = 2000): Promise<number> {
  const before = (await bobHearsAnn()).energy;
  await pause(ms);
  return (await bobHearsAnn()).energy - before;
}

/** Packets the host sent over a little more than two of its 2 s reports. */
async function sentOver(): Promise<number> {
  const before = (await hostStats())?.sentPackets ?? 0;
  await pause(4500);
  return ((await hostStats())?.sentPackets ?? 0) - before;
}

const annHeard = () => eventually(() => energyOver(), (gain) => gain > 0.02, 30_000);
const annSilent = () => eventually(() => energyOver(), (gain) => gain < 0.002, 30_000);
const bobSeesAnnMuted = (muted: boolean) => eventually(bobHearsAnn, (h) => h.present && h.muted === muted, 20_000);

function xdotool(...args: string[]): Promise<void> {
  return new Promise((resolve, reject) =>
    execFile('xdotool', args, { env: { ...process.env, DISPLAY: env.display }, timeout: 5000 }, (err) => (err ? reject(err) : resolve())),
  );
}

async function openBobChat() {
  await click(app, '//nav[contains(@class,"sidebar")]//button[.//*[normalize-space()="Messages"]]');
  await click(app, '//button[contains(@class,"chat-row")][.//*[normalize-space()="bob"]]');
  await until(app, 'the chat with bob', () => !!document.querySelector('.chat-header'));
}

async function lookedAt(name: string) {
  await saveScreenshot(app, join(SHOTS, `${name}.png`));
  expect(await axeFindings(app, '.call-view'), `axe on the call view (${name})`).toEqual([]);
}

describe.skipIf(!pulseInstalled)('a call in the desktop app through its native media', () => {
  beforeAll(async () => {
    await mkdir(SHOTS, { recursive: true });
    const soundDir = await mkdtemp(join(process.env.QELT_E2E_RUN_DIR ?? tmpdir(), 'qelt-pulse-'));
    env = await startEnvironment('calls-desktop', { liveKit: true, appEnv: pulseEnv(soundDir) });
    pulse = await startPulse(soundDir, join(repoRoot, 'e2e', 'logs', 'calls-desktop'));
    const chats = (await act({ as: 'ann', op: 'listChats', args: {} })).chats;
    const direct = chats.find((c: any) => c.users.length === 2 && c.users.some((u: any) => u.username === 'bob'));
    bobChat = direct.chat.id;
    bobId = direct.users.find((u: any) => u.username === 'bob').id;
    annId = direct.users.find((u: any) => u.username === 'ann').id;
    chromium = await launchChromium(FAKE_MEDIA);
    context = await chromium.newContext({ permissions: ['microphone'] });
    app = await env.launch();
    await signIn(app, env.platformUrl, 'ann@demo.test');
  }, 180_000);

  afterAll(async () => {
    await bob?.close().catch(() => {});
    await chromium?.close();
    await app?.quit();
    await pulse?.close();
    await env?.close();
  });

  it('calls bob; he hears her tone and she receives and plays his voice', { timeout }, async () => {
    const media = await app.invoke('call_media_status');
    expect(media, 'the host must offer its call media (scripts/setup builds qelt-media)').toMatchObject({ ok: true, value: { available: true } });
    await reloadInTheme(app, 'winter', 'light');
    await recordHostEvents();
    await openBobChat();
    // Audio only here: the chat offers no video call.
    await until(app, 'the audio call button', () => !!document.querySelector('button[aria-label="Start audio call"]'));
    expect(await app.evaluate(() => document.querySelectorAll('button[aria-label="Start video call"]').length)).toBe(0);

    await click(app, 'button[aria-label="Start audio call"]');
    await until(app, 'the ringing call', () => document.querySelector('.call-view')?.getAttribute('data-state') === 'connected');
    expect(await eventually(status, (s) => s === 'Ringing bob…')).toBe('Ringing bob…');
    expect(await app.evaluate(() => ['Turn on camera', 'Share screen'].map((l) => document.querySelectorAll(`.call-view button[aria-label="${l}"]`).length))).toEqual([0, 0]);
    expect((await mediaProcesses()).length).toBe(1);

    await bobJoins();
    await until(app, "bob's tile", (id: string) => !!document.querySelector(`.call-view .tile[data-identity="${id}"]`), bobId);
    expect(await eventually(status, (s) => s === 'Call connected')).toBe('Call connected');
    expect(await app.evaluate(() => document.querySelector('.call-header .count')?.textContent)).toBe('2 participants');
    expect((await bobSeesAnnMuted(false)).muted).toBe(false);
    expect(await annHeard()).toBeGreaterThan(0.02);
    // In real time: a 20 ms packet each, about 225 in 4.5 s.
    expect(await eventually(sentOver, (sent) => sent > 150, 30_000)).toBeGreaterThan(150);

    // The microphone menu lists the host's sound sources; choosing one switches the capture to it.
    const tone = '//div[@role="menu"]//button[normalize-space()="Monitor of Tone"]';
    await click(app, '.call-view button[aria-label="Select microphone"]');
    expect(await app.evaluate(() => [...document.querySelectorAll('.call-view [role="menu"] button')].map((b) => b.textContent?.trim()))).toContain('Monitor of Tone');
    await click(app, tone);
    await click(app, '.call-view button[aria-label="Select microphone"]');
    expect(await (await app.browser.$(tone)).getAttribute('aria-checked')).toBe('true');
    await app.browser.keys('Escape');
    expect(await annHeard()).toBeGreaterThan(0.02);

    // ann hears bob: the host receives his packets and plays them into the speaker.
    const first = await eventually(hostStats, (s) => (s?.recvPackets ?? 0) > 0, 20_000);
    const later = await eventually(hostStats, (s) => (s?.recvPackets ?? 0) > first!.recvPackets + 50, 20_000);
    expect(later!.recvPackets).toBeGreaterThan(first!.recvPackets + 50);
    expect(await eventually(() => pulse!.playedLevel(), (level) => level > 0.001, 20_000)).toBeGreaterThan(0.001);

    const participants = await eventually(async () => (await activeCalls()).participants, (p: any[]) => p.length === 2);
    expect(participants.map((p: any) => p.userId).sort()).toEqual([annId, bobId].sort());
    await lookedAt('call-light');
  });

  it('mute and push-to-talk with the global key stop her audio, and bob sees her muted', { timeout }, async () => {
    await click(app, '.call-view button[aria-label="Mute"]');
    expect((await bobSeesAnnMuted(true)).muted).toBe(true);
    expect(await annSilent()).toBeLessThan(0.002);
    // Muted means nothing is sent at all, not silence.
    expect(await eventually(sentOver, (sent) => sent < 5, 30_000)).toBeLessThan(5);
    await click(app, '.call-view button[aria-label="Unmute"]');
    expect((await bobSeesAnnMuted(false)).muted).toBe(false);
    expect(await annHeard()).toBeGreaterThan(0.02);

    await click(app, '.call-view button[aria-label="Settings"]');
    await click(app, '.settings button[role="switch"][aria-labelledby="ptt-label"]');
    await app.browser.keys('Escape');
    expect((await bobSeesAnnMuted(true)).muted).toBe(true);
    await until(app, 'the global push-to-talk key', () => document.querySelector('[data-global-ptt]')?.getAttribute('data-global-ptt') === 'true');

    await xdotool('keydown', 'ctrl+shift+space');
    try {
      expect((await bobSeesAnnMuted(false)).muted).toBe(false);
      expect(await annHeard()).toBeGreaterThan(0.02);
    } finally {
      await xdotool('keyup', 'space', 'shift', 'ctrl');
    }
    expect((await bobSeesAnnMuted(true)).muted).toBe(true);
    expect(await annSilent()).toBeLessThan(0.002);

    await click(app, '.call-view button[aria-label="Settings"]');
    await click(app, '.settings button[role="switch"][aria-labelledby="ptt-label"]');
    await app.browser.keys('Escape');
    expect(await app.evaluate(() => localStorage.getItem('qelt:callPttEnabled'))).toBe('0');
  });

  it('hangs up: the media process ends and the platform has bob alone in the call', { timeout }, async () => {
    await click(app, '.call-view button[aria-label="End call"]');
    await until(app, 'the chat again', () => !!document.querySelector('.chat-header') && !document.querySelector('.call-view'));
    expect(await eventually(mediaProcesses, (pids) => pids.length === 0, 10_000)).toEqual([]);
    const last = () => app.evaluate(() => ((window as any).__callMedia as any[]).at(-1) as { event: string; code?: number });
    expect(await eventually(last, (event) => event.event === 'ended')).toMatchObject({ event: 'ended', code: 0 });
    const remaining = await eventually(async () => (await activeCalls()).participants, (p: any[]) => p.length === 1);
    expect(remaining.map((p: any) => p.userId)).toEqual([bobId]);
  });

  it('rejoins from the banner in the dark theme and ends the call', { timeout }, async () => {
    await reloadInTheme(app, 'default', 'dark');
    await recordHostEvents();
    await openBobChat();
    await click(app, 'button.call-banner');
    await until(app, "bob's tile", (id: string) => !!document.querySelector(`.call-view .tile[data-identity="${id}"]`), bobId);
    expect(await eventually(status, (s) => s === 'Call connected')).toBe('Call connected');
    expect(await eventually(callState, (s) => s === 'connected')).toBe('connected');
    expect(await annHeard()).toBeGreaterThan(0.02);
    await lookedAt('call-dark');

    await bob!.evaluate(() => (window as any).room.disconnect());
    await bob!.close();
    bob = undefined;
    await until(app, 'bob gone from the call', (id: string) => !document.querySelector(`.call-view .tile[data-identity="${id}"]`), bobId);
    await click(app, '.call-view button[aria-label="End call"]');
    expect(await eventually(mediaProcesses, (pids) => pids.length === 0, 10_000)).toEqual([]);
    expect(await eventually(async () => (await activeCalls()).calls, (calls: any[]) => calls.length === 0)).toEqual([]);
  });

  it('nobody answers: ann leaves a message, sent as the voicemail of that call', { timeout }, async () => {
    await click(app, '//nav[contains(@class,"sidebar")]//button[.//*[normalize-space()="Messages"]]');
    await click(app, '//button[contains(@class,"chat-row")][.//*[normalize-space()="cleo"]]');
    await until(app, 'the chat with cleo', () => !!document.querySelector('.chat-header'));
    const cleoChat = await app.evaluate(() => localStorage.getItem('currentPath')!.split('/').pop()!);
    await click(app, 'button[aria-label="Start audio call"]');
    expect(await eventually(status, (s) => s === 'Ringing cleo…')).toBe('Ringing cleo…');
    expect(await eventually(status, (s) => s === 'No answer', 45_000)).toBe('No answer');
    await click(app, '//div[contains(@class,"waiting-tile")]//button[normalize-space()="Leave a message"]');
    await until(app, 'the recorder', () => !!document.querySelector('.voicemail[role="dialog"]'));
    expect(await eventually(mediaProcesses, (pids) => pids.length === 0, 10_000)).toEqual([]);
    await saveScreenshot(app, join(SHOTS, 'voicemail-dark.png'));
    expect(await axeFindings(app, '.voicemail'), 'axe on the voicemail recorder').toEqual([]);

    await click(app, '//div[contains(@class,"voicemail")]//button[normalize-space()="Start recording"]');
    await until(app, 'two seconds recorded', () => document.querySelector('.voicemail .live')?.textContent?.includes('0:02'));
    await click(app, '//div[contains(@class,"voicemail")]//button[normalize-space()="Stop recording"]');
    await click(app, '//div[contains(@class,"voicemail")]//button[normalize-space()="Send recording"]');
    await until(app, 'the chat again', () => !document.querySelector('.call-view') && !!document.querySelector('.chat-header'));
    const messages = async () => (await act({ as: 'ann', op: 'listChatMessages', args: { chat: cleoChat, limit: 10 } })).messages as any[];
    const sent = (await eventually(messages, (list) => list.some((m) => m.messageType === 'voiceMessage'))).filter((m) => m.messageType === 'voiceMessage').at(-1);
    expect(sent.metadata).toMatchObject({ mediaType: 'audio', isVoicemail: true });
    expect(String(sent.metadata.callId)).toMatch(/^\d+$/);
    await until(app, 'the voicemail bubble', () => [...document.querySelectorAll('.message .voice')].at(-1)?.textContent?.includes('Voicemail'));
  });
});

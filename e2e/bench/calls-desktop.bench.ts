// What a call costs the desktop app, which holds it through the host's native media (figures are
// printed, never asserted). ann's desktop app (a private PulseAudio with a tone microphone) calls bob
// (the LiveKit web client in Chromium) against a real LiveKit server on loopback.
// - join: the proportional set size of the app's web processes, and of the whole app (host, web and
//   network processes, and the media process qelt-media while it runs), with the chat open and 10 s
//   into the call;
// - CPU: the whole app over 30 s of a 2-person audio call, as % of one core, with the media process's
//   share on its own.
// Run with `npx vitest run --config vitest.bench.config.ts bench/calls-desktop.bench.ts` in e2e/ after scripts/build.
import { mkdtemp, readdir, readFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Browser } from 'playwright-core';
import { afterAll, beforeAll, it } from 'vitest';
import { launchChromium } from '../../web-ui/browser/harness.ts';
import { repoRoot, startEnvironment, type Desktop, type Environment } from '../harness/desktop.ts';
import { devAct } from '../harness/observe.ts';
import { pidsWithArgument } from '../harness/processes.ts';
import { pulseEnv, startPulse, type PulseServer } from '../harness/pulse.ts';
import { click, signIn, until } from '../harness/signin.ts';
import { FAKE_MEDIA, liveKitPeer } from '../harness/web.ts';

const CALL_SECONDS = Number(process.env.BENCH_CALL_SECONDS ?? 30);
// /proc counts CPU time in clock ticks of 1/100 s on Linux.
const TICKS = 100;

let env: Environment;
let pulse: PulseServer;
let app: Desktop;
let chromium: Browser;
const pause = (ms: number) => new Promise((r) => setTimeout(r, ms));

interface Proc {
  pid: number;
  name: string;
  cpuSeconds: number;
}

/** The app's process and all it started, with their names and CPU time so far. */
async function appProcesses(): Promise<Proc[]> {
  const [appPid] = await pidsWithArgument(app.dataDir);
  const all: Array<Proc & { ppid: number }> = [];
  for (const entry of await readdir('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    const stat = await readFile(`/proc/${entry}/stat`, 'utf8').catch(() => '');
    // The name is in parentheses and may hold spaces; the fields after it are plain.
    const match = /^\d+ \((.*)\) (.*)$/s.exec(stat);
    if (!match) continue;
    const fields = match[2].split(' ');
    all.push({ pid: Number(entry), name: match[1], ppid: Number(fields[1]), cpuSeconds: (Number(fields[11]) + Number(fields[12])) / TICKS });
  }
  const tree = new Set([appPid]);
  for (let grew = true; grew; ) {
    grew = false;
    for (const p of all) {
      if (!tree.has(p.pid) && tree.has(p.ppid)) {
        tree.add(p.pid);
        grew = true;
      }
    }
  }
  return all.filter((p) => tree.has(p.pid));
}

async function pssMiB(pids: number[]): Promise<number> {
  let total = 0;
  for (const pid of pids) {
    const rollup = await readFile(`/proc/${pid}/smaps_rollup`, 'utf8').catch(() => '');
    total += Number(/^Pss:\s+(\d+) kB/m.exec(rollup)?.[1] ?? 0) / 1024;
  }
  return total;
}

// The overlay window has a web process of its own: the web figure is all of them together.
async function memoryMiB(): Promise<{ web: number; app: number }> {
  const procs = await appProcesses();
  return { web: await pssMiB(procs.filter((p) => p.name === 'WebKitWebProces').map((p) => p.pid)), app: await pssMiB(procs.map((p) => p.pid)) };
}

beforeAll(async () => {
  const soundDir = await mkdtemp(join(process.env.QELT_E2E_RUN_DIR ?? tmpdir(), 'qelt-pulse-'));
  env = await startEnvironment('calls-desktop-bench', { liveKit: true, appEnv: pulseEnv(soundDir) });
  pulse = await startPulse(soundDir, join(repoRoot, 'e2e', 'logs', 'calls-desktop-bench'));
  chromium = await launchChromium(FAKE_MEDIA);
  app = await env.launch();
  await signIn(app, env.platformUrl, 'ann@demo.test');
  await app.evaluate(() => localStorage.setItem('reduceAnimation', 'true'));
  await click(app, '//nav[contains(@class,"sidebar")]//button[.//*[normalize-space()="Messages"]]');
  await click(app, '//button[contains(@class,"chat-row")][.//*[normalize-space()="bob"]]');
  await until(app, 'the chat with bob', () => !!document.querySelector('.chat-header'));
}, 180_000);

afterAll(async () => {
  await chromium?.close();
  await app?.quit();
  await pulse?.close();
  await env?.close();
});

it('measures joining and holding a 2-person audio call in the desktop app', { timeout: 300_000 }, async () => {
  // The page settles first: the start-up work would otherwise hide the call's cost.
  await pause(10_000);
  const before = await memoryMiB();

  const chats = (await devAct(env.platformUrl, { as: 'ann', op: 'listChats', args: {} })) as any;
  const chatId = chats.chats.find((c: any) => c.users.length === 2 && c.users.some((u: any) => u.username === 'bob')).chat.id;
  await click(app, 'button[aria-label="Start audio call"]');
  await until(app, 'the call', () => document.querySelector('.call-view')?.getAttribute('data-state') === 'connected');
  const token = (await devAct(env.platformUrl, { as: 'bob', op: 'getCallToken', args: { callType: 'chat', referenceId: chatId } })) as any;
  const bob = await liveKitPeer(await chromium.newContext({ permissions: ['microphone'] }), env.platformUrl, token);
  await bob.evaluate(() => {
    const room = (window as any).room;
    room.on('trackSubscribed', (track: any) => track.kind === 'audio' && document.body.appendChild(track.attach()));
  });
  await until(app, "bob's tile", () => document.querySelectorAll('.call-view .tile[data-identity]').length === 2);
  await pause(10_000);
  const during = await memoryMiB();

  const start = await appProcesses();
  const wallStart = Date.now();
  await pause(CALL_SECONDS * 1000);
  const end = await appProcesses();
  const wall = (Date.now() - wallStart) / 1000;
  const used = (procs: Proc[], name?: string) =>
    procs.filter((p) => !name || p.name === name).reduce((sum, p) => sum + p.cpuSeconds, 0);
  // Processes that started or ended in the window count with what they used inside it.
  const delta = (name?: string) => used(end, name) - used(start.filter((p) => end.some((q) => q.pid === p.pid)), name);

  console.log(`app processes in the call: ${end.map((p) => p.name).join(', ')}`);
  for (const part of ['web', 'app'] as const) {
    const label = part === 'web' ? 'web processes' : 'whole app';
    console.log(`PSS (${label}): ${before[part].toFixed(1)} MiB with the chat open, ${during[part].toFixed(1)} MiB 10 s into the call: ${(during[part] - before[part]).toFixed(1)} MiB`);
  }
  console.log(`whole app over ${wall.toFixed(1)} s of a 2-person audio call: ${((delta() / wall) * 100).toFixed(1)} % of one core`);
  for (const name of new Set(end.map((p) => p.name))) console.log(`  ${name}: ${((delta(name) / wall) * 100).toFixed(1)} %`);
});

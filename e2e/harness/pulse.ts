// A private PulseAudio sound server for calls in the desktop app: no sound hardware and no shared
// server needed. Its microphone is a steady tone ("tone"); what the app plays goes to a null sink
// ("spk") whose monitor the test can record.
import { execFile } from 'node:child_process';
import { access, constants, mkdir } from 'node:fs/promises';
import { join } from 'node:path';
import { start, stop, waitFor, type Child } from './processes.ts';

const PULSEAUDIO = '/usr/bin/pulseaudio';

export interface PulseServer {
  /** For the app's PULSE_SERVER; with PULSE_SOURCE and PULSE_SINK, what the app captures and plays. */
  env: { PULSE_SERVER: string; PULSE_SOURCE: string; PULSE_SINK: string };
  /** RMS (0–1) of what the app played during about the next `ms` milliseconds (0 for nothing). */
  playedLevel(ms?: number): Promise<number>;
  close(): Promise<void>;
}

/** Whether this machine has PulseAudio (tests that need one skip without it). */
export async function hasPulseAudio(): Promise<boolean> {
  return access(PULSEAUDIO, constants.X_OK).then(
    () => true,
    () => false,
  );
}

function pactl(server: string, args: string[]): Promise<string> {
  return new Promise((resolve, reject) =>
    execFile('pactl', args, { env: { ...process.env, PULSE_SERVER: server }, timeout: 5000 }, (err, stdout) => (err ? reject(err) : resolve(stdout))),
  );
}

/** The app's environment for the server `startPulse(dir)` runs: known before it starts. */
export function pulseEnv(dir: string): PulseServer['env'] {
  return { PULSE_SERVER: `unix:${join(dir, 'native')}`, PULSE_SOURCE: 'tone', PULSE_SINK: 'spk' };
}

/** Starts the server in `dir` (created owner-only: its socket lives there), logging to `logDir`. */
export async function startPulse(dir: string, logDir: string): Promise<PulseServer> {
  await mkdir(dir, { recursive: true, mode: 0o700 });
  const socket = join(dir, 'native');
  const env = pulseEnv(dir);
  const server = env.PULSE_SERVER;
  const child: Child = start(
    'pulseaudio',
    PULSEAUDIO,
    [
      '-n',
      '--daemonize=no',
      '--exit-idle-time=-1',
      '--use-pid-file=no',
      '--log-target=stderr',
      '--log-level=error',
      '-L', `module-native-protocol-unix socket=${socket} auth-anonymous=1`,
      '-L', 'module-null-sink sink_name=spk',
      '-L', 'module-sine-source source_name=tone frequency=440',
    ],
    { logDir, env: { ...process.env, HOME: dir, XDG_RUNTIME_DIR: dir, PULSE_RUNTIME_PATH: dir } },
  );
  try {
    await waitFor('pulseaudio did not start', async () => ((await pactl(server, ['info']).catch(() => '')) ? true : undefined), { timeoutMs: 15_000, child });
  } catch (err) {
    await stop(child);
    throw err;
  }
  return {
    env,
    playedLevel: (ms = 3000) =>
      new Promise((resolve) => {
        // Raw 16-bit mono from the speaker's monitor, for `ms`; the RMS of what arrived. The null
        // sink hands its monitor whole blocks of up to 2 s, so a short recording may bring nothing.
        const record = execFile(
          'parec',
          ['-d', 'spk.monitor', '--raw', '--format=s16le', '--channels=1', '--rate=16000', '--latency-msec=50'],
          { env: { ...process.env, PULSE_SERVER: server }, encoding: 'buffer', maxBuffer: 16 << 20 },
          (_err, stdout: Buffer) => {
            const samples = Math.floor(stdout.length / 2);
            if (samples === 0) return resolve(0);
            let sum = 0;
            for (let i = 0; i < samples; i++) sum += (stdout.readInt16LE(i * 2) / 32768) ** 2;
            resolve(Math.sqrt(sum / samples));
          },
        );
        setTimeout(() => record.kill('SIGTERM'), ms);
      }),
    close: () => stop(child),
  };
}

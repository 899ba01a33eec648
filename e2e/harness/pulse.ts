// A private PulseAudio sound server for calls in the desktop app: no sound hardware and no shared
// server needed. Its microphone is the monitor of a null sink "mic" into which a 440 Hz tone plays
// without end (PulseAudio's own sine source is read by pulsesrc at a tenth of real time here); what
// the app plays goes to a null sink "spk" whose monitor the test can record.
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
  return { PULSE_SERVER: `unix:${join(dir, 'native')}`, PULSE_SOURCE: 'mic.monitor', PULSE_SINK: 'spk' };
}

const RATE = 16_000;

/** One second of a 440 Hz tone at a third of full scale, 16-bit mono. */
function toneSecond(): Buffer {
  const samples = Buffer.alloc(RATE * 2);
  for (let i = 0; i < RATE; i++) samples.writeInt16LE(Math.round(Math.sin((2 * Math.PI * 440 * i) / RATE) * 0.3 * 32767), i * 2);
  return samples;
}

/** Plays the tone into "mic" for as long as the player runs; pacat paces it in real time. */
function playTone(server: string, logDir: string): Child {
  const player = start('tone-player', 'pacat', ['-d', 'mic', '--raw', '--format=s16le', '--channels=1', `--rate=${RATE}`, '--latency-msec=100'], {
    logDir,
    env: { ...process.env, PULSE_SERVER: server },
    stdio: ['pipe', 'pipe', 'pipe'],
  });
  const input = player.process.stdin!;
  const second = toneSecond();
  // The player going away ends the feed; the test then hears silence and says so.
  input.on('error', () => {});
  const feed = () => {
    while (input.writable && input.write(second));
    if (input.writable) input.once('drain', feed);
  };
  feed();
  return player;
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
      '-L', 'module-null-sink sink_name=spk sink_properties=device.description=Speaker',
      '-L', 'module-null-sink sink_name=mic sink_properties=device.description=Tone',
    ],
    { logDir, env: { ...process.env, HOME: dir, XDG_RUNTIME_DIR: dir, PULSE_RUNTIME_PATH: dir } },
  );
  let player: Child | undefined;
  try {
    await waitFor('pulseaudio did not start', async () => ((await pactl(server, ['info']).catch(() => '')) ? true : undefined), { timeoutMs: 15_000, child });
    player = playTone(server, logDir);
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
    close: async () => {
      if (player) await stop(player);
      await stop(child);
    },
  };
}

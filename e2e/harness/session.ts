// The private world every app run gets: a throwaway home, an X server on a free display and a
// session bus of its own. Shared by the end-to-end tests and the page benchmarks.
import { mkdir, writeFile } from 'node:fs/promises';
import { createServer } from 'node:net';
import { join } from 'node:path';
import { start, waitFor, type Child } from './processes.ts';

const seconds = (n: number) => n * 1000;

export async function freePort(): Promise<number> {
  return new Promise((resolvePort, reject) => {
    const server = createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address() as { port: number };
      server.close(() => resolvePort(port));
    });
  });
}

/** A probe for the first capture group of `pattern` in what `stream` has printed so far. */
export function firstMatch(pattern: RegExp, stream: NodeJS.ReadableStream | null): () => string | undefined {
  let found: string | undefined;
  let buffered = '';
  stream?.on('data', (chunk: Buffer) => {
    if (found !== undefined) return;
    buffered += chunk.toString('utf8');
    const match = pattern.exec(buffered);
    if (match) found = match[1];
  });
  return () => found;
}

const sessionBusConfig = (dir: string) => `<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=${dir}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
`;

export interface PrivateSession {
  /** Environment without display or bus: the private home and XDG folders. */
  baseEnv: NodeJS.ProcessEnv;
  /** The X display number, for example "3". */
  displayNumber: string;
  busAddress: string;
}

/** Starts Xvfb and dbus-daemon under `root`; both are pushed onto `children` for the caller to stop. */
export async function startPrivateSession(root: string, logDir: string, children: Child[]): Promise<PrivateSession> {
  // Private home: WebKit, GTK and fontconfig write caches and settings there, never to the user's.
  const home = join(root, 'home');
  const runtimeDir = join(root, 'runtime');
  await mkdir(home, { mode: 0o700 });
  await mkdir(runtimeDir, { mode: 0o700 });
  const baseEnv: NodeJS.ProcessEnv = {
    PATH: process.env.PATH,
    LANG: 'C.UTF-8',
    HOME: home,
    XDG_RUNTIME_DIR: runtimeDir,
    XDG_DATA_HOME: join(home, '.local/share'),
    XDG_CONFIG_HOME: join(home, '.config'),
    XDG_CACHE_HOME: join(home, '.cache'),
    // No accessibility bus: nothing here reads it, and its launcher would outlive the app.
    NO_AT_BRIDGE: '1',
    GTK_A11Y: 'none',
  };

  // -displayfd makes Xvfb pick a free display number and tell us once it accepts connections.
  const xvfb = start('xvfb', 'Xvfb', ['-displayfd', '3', '-screen', '0', '1920x1080x24', '-nolisten', 'tcp'], {
    logDir,
    env: baseEnv,
    stdio: ['ignore', 'pipe', 'pipe', 'pipe'],
  });
  children.push(xvfb);
  const displayNumber = await waitFor(
    'Xvfb did not report its display',
    firstMatch(/^(\d+)\n/, xvfb.process.stdio[3] as NodeJS.ReadableStream),
    { timeoutMs: seconds(15), child: xvfb },
  );

  // A session bus without service activation: nothing on it can start processes we would not own.
  const busConfig = join(root, 'bus.conf');
  await writeFile(busConfig, sessionBusConfig(root));
  const dbus = start('dbus', 'dbus-daemon', [`--config-file=${busConfig}`, '--nofork', '--nopidfile', '--print-address=1'], {
    logDir,
    env: baseEnv,
  });
  children.push(dbus);
  const busAddress = await waitFor(
    'dbus-daemon did not print its address',
    firstMatch(/^(unix:\S+)\n/, dbus.process.stdout),
    { timeoutMs: seconds(10), child: dbus },
  );

  return { baseEnv, displayNumber, busAddress };
}

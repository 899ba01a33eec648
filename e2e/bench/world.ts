// The benchmarks' world: a private X server and D-Bus session bus, a loopback HTTP server that
// stands where the Platform API would (its origin is the app's QELT_PLATFORM_URL, so both the
// host's HTTP plug-in and a direct fetch from the page may reach it), and WebKitWebDriver, which
// launches the real qelt-desktop.
import { createServer, type Server } from 'node:http';
import { mkdir, mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { remote } from 'webdriverio';
import { desktopBinary, repoRoot } from '../harness/desktop.ts';
import { start, stop, waitFor, type Child } from '../harness/processes.ts';

export interface BenchWorld {
  /** Origin of the loopback server, for example "http://127.0.0.1:40123". */
  serverUrl: string;
  /** Runs `fn(...args)` in the app's page and returns what its promise resolves to. */
  evaluate<T, A extends unknown[]>(fn: (...args: A) => T | Promise<T>, ...args: A): Promise<T>;
  /** Reloads the app's page and waits until its script API is back. */
  reload(): Promise<void>;
  close(): Promise<void>;
}

const APP_ORIGIN = 'app://localhost';

/** GET /bytes/<n> answers n bytes; anything else answers 404. Every answer allows the app's origin. */
function startServer(): Promise<{ server: Server; url: string }> {
  const cache = new Map<number, Buffer>();
  const server = createServer((req, res) => {
    res.setHeader('Access-Control-Allow-Origin', APP_ORIGIN);
    const match = /^\/bytes\/(\d+)$/.exec(req.url ?? '');
    if (req.method !== 'GET' || !match) {
      res.writeHead(404, { 'Content-Type': 'text/plain' }).end('not found');
      return;
    }
    const size = Math.min(Number(match[1]), 64 << 20);
    let body = cache.get(size);
    if (!body) {
      body = Buffer.alloc(size);
      for (let i = 0; i < size; i++) body[i] = (i * 31 + 7) & 0xff;
      cache.set(size, body);
    }
    res.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': size }).end(body);
  });
  server.keepAliveTimeout = 30_000;
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address() as { port: number };
      resolve({ server, url: `http://127.0.0.1:${port}` });
    });
  });
}

function freePort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const probe = createServer();
    probe.once('error', reject);
    probe.listen(0, '127.0.0.1', () => {
      const { port } = probe.address() as { port: number };
      probe.close(() => resolve(port));
    });
  });
}

function firstMatch(pattern: RegExp, stream: NodeJS.ReadableStream | null): () => string | undefined {
  let found: string | undefined;
  let text = '';
  stream?.on('data', (chunk: Buffer) => {
    if (found !== undefined) return;
    text += chunk.toString('utf8');
    found = pattern.exec(text)?.[1];
  });
  return () => found;
}

const busConfig = (dir: string) => `<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>session</type><listen>unix:dir=${dir}</listen><auth>EXTERNAL</auth>
<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy>
</busconfig>
`;

export async function startBenchWorld(): Promise<BenchWorld> {
  const root = await mkdtemp(join(tmpdir(), 'qelt-bench-'));
  const logDir = join(repoRoot, 'e2e', 'logs', 'bench');
  await rm(logDir, { recursive: true, force: true });
  await mkdir(logDir, { recursive: true });
  const children: Child[] = [];
  const { server, url: serverUrl } = await startServer();
  let browser: WebdriverIO.Browser | undefined;

  const close = async () => {
    await browser?.deleteSession().catch(() => undefined);
    for (const child of children.reverse()) await stop(child);
    await new Promise((resolve) => server.close(resolve));
    await rm(root, { recursive: true, force: true });
  };

  try {
    const home = join(root, 'home');
    const runtimeDir = join(root, 'runtime');
    await mkdir(home, { mode: 0o700 });
    await mkdir(runtimeDir, { mode: 0o700 });
    const env: NodeJS.ProcessEnv = {
      PATH: process.env.PATH,
      LANG: 'C.UTF-8',
      HOME: home,
      XDG_RUNTIME_DIR: runtimeDir,
      XDG_DATA_HOME: join(home, '.local/share'),
      XDG_CONFIG_HOME: join(home, '.config'),
      XDG_CACHE_HOME: join(home, '.cache'),
      NO_AT_BRIDGE: '1',
      GTK_A11Y: 'none',
    };
    const xvfb = start('xvfb', 'Xvfb', ['-displayfd', '3', '-screen', '0', '1920x1080x24', '-nolisten', 'tcp'], {
      logDir,
      env,
      stdio: ['ignore', 'pipe', 'pipe', 'pipe'],
    });
    children.push(xvfb);
    const display = await waitFor('Xvfb did not report its display', firstMatch(/^(\d+)\n/, xvfb.process.stdio[3] as NodeJS.ReadableStream), {
      timeoutMs: 15_000,
      child: xvfb,
    });
    await writeFile(join(root, 'bus.conf'), busConfig(root));
    const dbus = start('dbus', 'dbus-daemon', [`--config-file=${join(root, 'bus.conf')}`, '--nofork', '--nopidfile', '--print-address=1'], {
      logDir,
      env,
    });
    children.push(dbus);
    const bus = await waitFor('dbus-daemon did not print its address', firstMatch(/^(unix:\S+)\n/, dbus.process.stdout), {
      timeoutMs: 10_000,
      child: dbus,
    });

    const driverPort = await freePort();
    const driver = start('webkitwebdriver', process.env.WEBKIT_WEBDRIVER ?? '/usr/bin/WebKitWebDriver', [`--port=${driverPort}`], {
      logDir,
      // Errors only: the path under test must not pay for log lines.
      env: { ...env, DISPLAY: `:${display}`, DBUS_SESSION_BUS_ADDRESS: bus, QELT_PLATFORM_URL: serverUrl },
    });
    children.push(driver);
    await waitFor('WebKitWebDriver did not answer /status', async () => ((await fetch(`http://127.0.0.1:${driverPort}/status`)).ok ? true : undefined), {
      timeoutMs: 15_000,
      child: driver,
    });

    browser = await remote({
      hostname: '127.0.0.1',
      port: driverPort,
      path: '/',
      logLevel: 'warn',
      outputDir: logDir,
      connectionRetryTimeout: 600_000,
      connectionRetryCount: 0,
      capabilities: {
        browserName: 'qelt-desktop',
        'webkitgtk:browserOptions': { binary: desktopBinary, args: ['--automation', '--data-dir', join(root, 'data')] },
        'wdio:enforceWebDriverClassic': true,
      } as WebdriverIO.Capabilities,
    });
    const page = browser;
    await page.setTimeout({ script: 600_000, pageLoad: 60_000 });
    const loaded = () =>
      page.waitUntil(() => page.execute(() => document.readyState === 'complete' && 'invoke' in ((window as any).__QELT__ ?? {})), {
        timeout: 60_000,
        interval: 100,
        timeoutMsg: 'the app page never loaded with window.__QELT__',
      });
    await loaded();
    const reload = async () => {
      await page.refresh();
      await loaded();
    };

    const evaluate = async <T, A extends unknown[]>(fn: (...args: A) => T | Promise<T>, ...args: A): Promise<T> => {
      const script = `const done = arguments[arguments.length - 1];
        const args = Array.prototype.slice.call(arguments, 0, -1);
        Promise.resolve().then(() => (${fn.toString()})(...args)).then(
          (value) => done({ ok: true, value }), (reason) => done({ ok: false, reason: String(reason) }));`;
      const answer = (await page.executeAsync(script, ...args)) as { ok: boolean; value?: T; reason?: string };
      if (!answer.ok) throw new Error(`in the page: ${answer.reason}`);
      return answer.value as T;
    };
    return { serverUrl, evaluate, reload, close };
  } catch (err) {
    await close();
    throw err;
  }
}

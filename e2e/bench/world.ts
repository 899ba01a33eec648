// The benchmarks' world: a private X server and D-Bus session bus, a loopback HTTP server that
// stands where the Platform API would (its origin is the app's QELT_PLATFORM_URL, so both the
// host's HTTP plug-in and a direct fetch from the page may reach it), and WebKitWebDriver, which
// launches the real qelt-desktop.
import { createServer, type Server } from 'node:http';
import { mkdir, mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { remote } from 'webdriverio';
import { desktopBinary, repoRoot } from '../harness/desktop.ts';
import { start, stop, waitFor, type Child } from '../harness/processes.ts';
import { freePort, startPrivateSession } from '../harness/session.ts';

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
    const { baseEnv: env, displayNumber: display, busAddress: bus } = await startPrivateSession(root, logDir, children);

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

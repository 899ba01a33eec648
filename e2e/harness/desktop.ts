// One test file's world: a private X server and D-Bus session bus, dev-platform (in memory, or in
// a database file when the test stops and restarts it), and WebKitWebDriver, which launches the
// real qelt-desktop for each WebDriver session.
import { execFile } from 'node:child_process';
import { access, constants, mkdir, mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { remote } from 'webdriverio';
import { startLiveKit, type LiveKitServer } from '../../scripts/lib/livekit.mts';
import { pidsWithArgument, start, stop, waitFor, type Child } from './processes.ts';
import { firstMatch, freePort, startPrivateSession } from './session.ts';

export const repoRoot = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
export const desktopBinary = resolve(process.env.QELT_DESKTOP ?? join(repoRoot, 'build/qelt-desktop'));
const driverBinary = process.env.WEBKIT_WEBDRIVER ?? '/usr/bin/WebKitWebDriver';

/** What a command invoked from the page came back with: the JSON result, or the error text. */
export type InvokeResult = { ok: true; value: unknown } | { ok: false; error: string };

export interface Desktop {
  browser: WebdriverIO.Browser;
  dataDir: string;
  /** Calls `window.__QELT__.invoke(command, args)` in the page. */
  invoke(command: string, args?: Record<string, unknown>): Promise<InvokeResult>;
  /**
   * Runs `fn(...args)` in the page and returns its result. `fn` travels as source text: it may use
   * only its arguments and the page's globals. Rejections come back as errors.
   */
  evaluate<T, A extends unknown[]>(fn: (...args: A) => T | Promise<T>, ...args: A): Promise<T>;
  /** Ends the WebDriver session and waits until the app's process has gone. */
  quit(): Promise<void>;
}

export interface Environment {
  /** Origin of this file's dev-platform, as the app receives it in QELT_PLATFORM_URL. */
  platformUrl: string;
  /** The LiveKit server the platform's call tokens are for (only with `liveKit`). */
  liveKit?: { url: string; apiKey: string; apiSecret: string };
  /** The X display the app runs on, for example ":3". */
  display: string;
  /** Ids of the mapped (visible) X windows whose title is exactly `title`. */
  visibleWindows(title: string): Promise<string[]>;
  /** A fresh data folder path inside this environment (not created: the app creates it). */
  newDataDir(): string;
  /** Starts qelt-desktop through WebDriver (with `args` after its own) and waits until its page has loaded. */
  launch(options?: { dataDir?: string; args?: string[] }): Promise<Desktop>;
  /**
   * Starts qelt-desktop directly with `args`, in the environment WebDriver gives the app (display,
   * bus, runtime folder, platform); its output goes to `logs/<file>/<name>.log`. Stopped by `close`.
   */
  startDesktop(name: string, args: string[]): Child;
  /** Stops dev-platform as a deploy or crash would (only with `restartablePlatform`). */
  stopPlatform(): Promise<void>;
  /** Starts dev-platform again on the same port and database, and waits until it listens. */
  startPlatform(): Promise<void>;
  /** Stops the LiveKit server as a crash would (only with `liveKit`). */
  stopLiveKit(): Promise<void>;
  close(): Promise<void>;
}

export interface EnvironmentOptions {
  /** Keep the platform's database in a file, so `stopPlatform` and `startPlatform` lose nothing. */
  restartablePlatform?: boolean;
  /** Start a LiveKit media server for the platform's calls (costs a second or two: call tests only). */
  liveKit?: boolean;
  /** Extra environment for dev-platform (benchmarks size its pages with it). */
  platformEnv?: Record<string, string>;
  /** WebKit's fake microphone and camera, for recording tests without a media server. */
  mockCapture?: boolean;
  /** Extra environment for the app (a sound server for its native call media, say). */
  appEnv?: Record<string, string>;
}

const seconds = (n: number) => n * 1000;


// Never call a field "error": WebDriver clients read a result holding one as the driver's own error.
type PageAnswer = { ok: true; value: unknown } | { ok: false; reason: string };

/** Runs `fn(...args)` in the page, awaiting its promise; a rejection comes back as text. */
async function inPage<A extends unknown[]>(
  browser: WebdriverIO.Browser,
  fn: (...args: A) => unknown,
  ...args: A
): Promise<PageAnswer> {
  const script = `const done = arguments[arguments.length - 1];
    const args = Array.prototype.slice.call(arguments, 0, -1);
    Promise.resolve().then(() => (${fn.toString()})(...args)).then(
      (value) => done({ ok: true, value }),
      (reason) => done({ ok: false, reason: String(reason) }));`;
  return (await browser.executeAsync(script, ...args)) as PageAnswer;
}

async function visibleWindows(display: string, title: string): Promise<string[]> {
  const pattern = `^${title.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}$`;
  return new Promise((resolveIds, reject) => {
    execFile('xdotool', ['search', '--onlyvisible', '--name', pattern], { env: { ...process.env, DISPLAY: display }, timeout: seconds(5) },
      (err, stdout) => {
        // xdotool exits with 1 when nothing matches.
        if (err && (err as { code?: unknown }).code !== 1) return reject(err);
        resolveIds(stdout.split('\n').filter(Boolean));
      });
  });
}

export async function startEnvironment(name: string, options: EnvironmentOptions = {}): Promise<Environment> {
  await access(desktopBinary, constants.X_OK).catch(() => {
    throw new Error(`${desktopBinary} is missing: run scripts/build first (or set QELT_DESKTOP)`);
  });
  const root = await mkdtemp(join(process.env.QELT_E2E_RUN_DIR ?? tmpdir(), `qelt-e2e-${name}-`));
  const logDir = join(repoRoot, 'e2e', 'logs', name);
  await rm(logDir, { recursive: true, force: true });
  await mkdir(logDir, { recursive: true });

  const children: Child[] = [];
  const desktops = new Set<Desktop>();
  let dataDirs = 0;
  let liveKit: LiveKitServer | undefined;

  const close = async () => {
    for (const desktop of desktops) await desktop.quit().catch(() => undefined);
    for (const child of children.reverse()) await stop(child);
    await liveKit?.stop();
    await rm(root, { recursive: true, force: true });
  };

  try {
    const { baseEnv, displayNumber, busAddress } = await startPrivateSession(root, logDir, children);

    const platformPort = await freePort();
    const storage = options.restartablePlatform ? [] : ['--memory'];
    let platform: Child | undefined;
    let liveKitEnv: Record<string, string> = {};
    if (options.liveKit) {
      liveKit = await startLiveKit({ webhookUrl: `http://127.0.0.1:${platformPort}/livekit/webhook` });
      liveKitEnv = { LIVEKIT_URL: liveKit.url, LIVEKIT_API_KEY: liveKit.apiKey, LIVEKIT_API_SECRET: liveKit.apiSecret };
    }
    const startPlatform = async (): Promise<string> => {
      const child = start('dev-platform', process.execPath, ['--import', 'tsx', 'src/main.ts', ...storage, '--seed'], {
        logDir,
        cwd: join(repoRoot, 'dev-platform'),
        env: { ...baseEnv, PORT: String(platformPort), RATE_LIMITS: '0', NODE_ENV: 'development', DATA_DIR: join(root, 'platform'), ...liveKitEnv, ...options.platformEnv },
      });
      children.push(child);
      platform = child;
      return waitFor('dev-platform did not start', firstMatch(/listening on (http:\/\/\S+)/, child.process.stdout), {
        timeoutMs: seconds(60),
        child,
      });
    };
    const platformUrl = await startPlatform();

    // WebKitWebDriver hands its own environment to the app it launches.
    const appEnv: NodeJS.ProcessEnv = {
      ...baseEnv,
      DISPLAY: `:${displayNumber}`,
      DBUS_SESSION_BUS_ADDRESS: busAddress,
      QELT_PLATFORM_URL: platformUrl,
      // Pictures come from the local platform too, as with scripts/run: no test reaches a remote host.
      QELT_IMAGE_URL: `${platformUrl}/img`,
      // The registration form's terms link opens the local platform's page, never the real site.
      QELT_TERMS_URL: `${platformUrl}/terms`,
      QELT_IMAGE_ACCOUNT: 'dev',
      // The local platform's GIF service, with the key it takes.
      QELT_KLIPY_URL: `${platformUrl}/klipy`,
      QELT_KLIPY_API_KEY: 'qelt-dev-gifs',
      SPDLOG_LEVEL: process.env.SPDLOG_LEVEL ?? 'info',
      // Calls: the media server's origin enters the content policy; WebKit's fake microphone and camera stand in.
      ...(liveKit ? { QELT_MEDIA_SERVER_URL: liveKit.url.replace(/^ws/, 'http'), QELT_MOCK_CAPTURE_DEVICES: '1' } : {}),
      ...(options.mockCapture ? { QELT_MOCK_CAPTURE_DEVICES: '1' } : {}),
      ...options.appEnv,
    };
    const driverPort = await freePort();
    const driver = start('webkitwebdriver', driverBinary, [`--port=${driverPort}`], { logDir, env: appEnv });
    children.push(driver);
    await waitFor(
      'WebKitWebDriver did not answer /status',
      async () => ((await fetch(`http://127.0.0.1:${driverPort}/status`)).ok ? true : undefined),
      { timeoutMs: seconds(15), child: driver },
    );

    const launch = async ({ dataDir, args = [] }: { dataDir?: string; args?: string[] } = {}): Promise<Desktop> => {
      const dir = dataDir ?? join(root, `data-${++dataDirs}`);
      let browser: WebdriverIO.Browser;
      try {
        browser = await remote({
          hostname: '127.0.0.1',
          port: driverPort,
          path: '/',
          logLevel: 'warn',
          outputDir: logDir,
          connectionRetryTimeout: seconds(20),
          connectionRetryCount: 0,
          capabilities: {
            browserName: 'qelt-desktop',
            'webkitgtk:browserOptions': { binary: desktopBinary, args: ['--automation', '--data-dir', dir, ...args] },
            // WebKitWebDriver speaks classic WebDriver only.
            'wdio:enforceWebDriverClassic': true,
          } as WebdriverIO.Capabilities,
        });
      } catch (err) {
        throw new Error(`no WebDriver session with ${desktopBinary}: ${String(err)}\n${driver.tail()}`);
      }
      // WebKit answers a screenshot after the page's next paint, and a page that has nothing to redraw
      // (no animation, as with "Reduce Animation") never paints without compositing: the screenshot
      // would wait for ever. A pixel nobody can see changes until it is taken.
      // (webdriverio types overwriting only for its own commands; takeScreenshot is a protocol one.)
      const overwrite = browser.overwriteCommand.bind(browser) as unknown as (name: string, fn: (original: () => Promise<string>) => Promise<string>) => void;
      overwrite('takeScreenshot', async (takeScreenshot) => {
        await browser.execute(() => {
          const dot = document.createElement('div');
          dot.id = 'qelt-test-repaint';
          dot.style.cssText = 'position:fixed;left:0;top:0;width:1px;height:1px;pointer-events:none';
          let odd = false;
          const timer = setInterval(() => (dot.style.background = (odd = !odd) ? 'rgb(0 0 0 / 0.002)' : 'transparent'), 30);
          dot.dataset.timer = String(timer);
          document.documentElement.append(dot);
        });
        try {
          return await takeScreenshot();
        } finally {
          await browser.execute(() => {
            const dot = document.getElementById('qelt-test-repaint');
            clearInterval(Number(dot?.dataset.timer));
            dot?.remove();
          });
        }
      });

      let ended = false;
      const desktop: Desktop = {
        browser,
        dataDir: dir,
        invoke: async (command, args = {}) => {
          const answer = await inPage(browser, (command: string, args: Record<string, unknown>) =>
            (window as any).__QELT__.invoke(command, args), command, args);
          return answer.ok ? { ok: true, value: answer.value } : { ok: false, error: answer.reason };
        },
        evaluate: async <T, A extends unknown[]>(fn: (...args: A) => T | Promise<T>, ...args: A) => {
          const answer = await inPage(browser, fn, ...args);
          if (!answer.ok) throw new Error(`in the page: ${answer.reason}`);
          return answer.value as T;
        },
        quit: async () => {
          if (ended) return;
          ended = true;
          desktops.delete(desktop);
          await Promise.race([browser.deleteSession().catch(() => undefined), new Promise((r) => setTimeout(r, seconds(10)))]);
          // The data folder names the app's process uniquely; make sure it is gone before anyone reuses the folder.
          const gone = await waitFor(
            'the app did not exit after its session ended',
            async () => ((await pidsWithArgument(dir)).length === 0 ? true : undefined),
            { timeoutMs: seconds(10) },
          ).catch(() => false);
          if (!gone) {
            for (const pid of await pidsWithArgument(dir)) {
              try {
                process.kill(pid, 'SIGKILL');
              } catch {
                // Ended meanwhile.
              }
            }
          }
        },
      };
      desktops.add(desktop);
      try {
        await browser.setTimeout({ script: seconds(15), pageLoad: seconds(30) });
        await browser.waitUntil(
          () => browser.execute(() => document.readyState === 'complete' && 'invoke' in ((window as any).__QELT__ ?? {})),
          { timeout: seconds(15), interval: 100, timeoutMsg: 'the app page never loaded with window.__QELT__' },
        );
      } catch (err) {
        await desktop.quit();
        throw err;
      }
      return desktop;
    };

    const display = `:${displayNumber}`;
    return {
      platformUrl,
      liveKit: liveKit && { url: liveKit.url, apiKey: liveKit.apiKey, apiSecret: liveKit.apiSecret },
      display,
      visibleWindows: (title) => visibleWindows(display, title),
      newDataDir: () => join(root, `data-${++dataDirs}`),
      launch,
      startDesktop: (name, args) => {
        const child = start(name, desktopBinary, args, { logDir, env: appEnv });
        children.push(child);
        return child;
      },
      stopPlatform: async () => {
        if (!options.restartablePlatform) throw new Error('stopPlatform needs startEnvironment(name, { restartablePlatform: true })');
        if (!platform) return;
        await stop(platform);
        // Gone: `close` must not signal its process group, whose number may be reused.
        children.splice(children.indexOf(platform), 1);
        platform = undefined;
      },
      startPlatform: async () => {
        if (platform) throw new Error('dev-platform is already running');
        await startPlatform();
      },
      stopLiveKit: async () => {
        await liveKit?.stop();
        liveKit = undefined;
      },
      close,
    };
  } catch (err) {
    await close();
    throw err;
  }
}

import { homedir } from 'node:os';
import { join } from 'node:path';

/** Everything the platform can be told from outside: environment, command line or a test. */
export interface PlatformConfig {
  port: number;
  host: string;
  /** Folder of the SQLite file; unused with `memory`. */
  dataDir: string;
  memory: boolean;
  seed: boolean;
  /** Start from an empty database file (the old one is deleted). */
  reset: boolean;
  /** Development mode: the /dev routes, printed mail and the relaxed captcha. */
  dev: boolean;
  sessionTtlMs: number;
  codeTtlMs: number;
  /** Wrong codes allowed per sign-in attempt before the code is burnt. */
  codeAttempts: number;
  rateLimits: boolean;
  maxBodyBytes: number;
  maxFrameBytes: number;
  /** Origins other than our own allowed to call us from a page (CORS and WebSocket). */
  webOrigins: string[];
  /** Demo users answer direct messages after this many milliseconds; 0 switches it off. */
  demoReplyMs: number;
  /** Folder served to plain browsers (the built web UI). */
  staticDir: string;
  /** Account key used in image-delivery addresses made by the seed. */
  imageAccount: string;
  /** Print mail and requests on standard output. */
  quiet: boolean;
  /** The LiveKit media server calls run on; calls answer 503 without one. */
  liveKit?: { url: string; apiKey: string; apiSecret: string };
  /** How long a call token admits its holder to the room. */
  callTokenTtlSeconds: number;
  /** Seed a few malformed posts too (huge, unknown kinds, a video that breaks off), to test the feed against. */
  badInputFeed: boolean;
}

const DAY = 86_400_000;

function defaultDataDir(): string {
  const base = process.env.XDG_DATA_HOME || join(homedir(), '.local', 'share');
  return join(base, 'qelt-dev-platform');
}

function envNumber(name: string, fallback: number): number {
  const raw = process.env[name];
  if (raw === undefined || raw === '') return fallback;
  const value = Number(raw);
  if (!Number.isFinite(value)) throw new Error(`${name} must be a number, got "${raw}"`);
  return value;
}

function envFlag(name: string, fallback: boolean): boolean {
  const raw = process.env[name];
  if (raw === undefined || raw === '') return fallback;
  return !['0', 'false', 'off', 'no'].includes(raw.toLowerCase());
}

export function defaultConfig(): PlatformConfig {
  return {
    port: 8787,
    host: '127.0.0.1',
    dataDir: defaultDataDir(),
    memory: false,
    seed: false,
    reset: false,
    dev: true,
    sessionTtlMs: 30 * DAY,
    codeTtlMs: 10 * 60_000,
    codeAttempts: 5,
    rateLimits: true,
    maxBodyBytes: 1 << 20,
    maxFrameBytes: 64 << 10,
    webOrigins: ['http://localhost:5173', 'http://127.0.0.1:5173', 'http://localhost:4173', 'http://127.0.0.1:4173'],
    demoReplyMs: 1500,
    // STATIC_DIR serves another build of the web UI (a developer's own, while the shared one is in use).
    staticDir: process.env.STATIC_DIR || new URL('../../web-ui/dist', import.meta.url).pathname,
    imageAccount: 'dev',
    quiet: false,
    callTokenTtlSeconds: 300,
    badInputFeed: false,
  };
}

/** LIVEKIT_URL, LIVEKIT_API_KEY and LIVEKIT_API_SECRET: all three or none. */
function liveKitFromEnvironment(): PlatformConfig['liveKit'] {
  const url = process.env.LIVEKIT_URL;
  const apiKey = process.env.LIVEKIT_API_KEY;
  const apiSecret = process.env.LIVEKIT_API_SECRET;
  if (!url && !apiKey && !apiSecret) return undefined;
  if (!url || !apiKey || !apiSecret) throw new Error('LIVEKIT_URL, LIVEKIT_API_KEY and LIVEKIT_API_SECRET must be set together');
  if (!/^wss?:\/\//.test(url)) throw new Error(`LIVEKIT_URL must be a ws:// or wss:// address, got "${url}"`);
  return { url, apiKey, apiSecret };
}

/** Config from the environment and the command line (`--memory`, `--seed`, `--port N`). */
export function configFromEnvironment(argv: string[]): PlatformConfig {
  const config = defaultConfig();
  config.port = envNumber('PORT', config.port);
  config.dataDir = process.env.DATA_DIR || config.dataDir;
  config.dev = process.env.NODE_ENV !== 'production' && envFlag('DEV_MODE', true);
  config.sessionTtlMs = envNumber('SESSION_TTL_SECONDS', config.sessionTtlMs / 1000) * 1000;
  config.codeTtlMs = envNumber('CODE_TTL_SECONDS', config.codeTtlMs / 1000) * 1000;
  config.rateLimits = envFlag('RATE_LIMITS', true);
  config.demoReplyMs = envNumber('DEMO_REPLY_MS', config.demoReplyMs);
  config.staticDir = process.env.STATIC_DIR || config.staticDir;
  config.liveKit = liveKitFromEnvironment();
  config.callTokenTtlSeconds = envNumber('CALL_TOKEN_TTL_SECONDS', config.callTokenTtlSeconds);
  if (config.callTokenTtlSeconds <= 0) throw new Error('CALL_TOKEN_TTL_SECONDS must be positive');
  config.badInputFeed = envFlag('SEED_BAD_INPUT', false);
  if (process.env.WEB_ORIGINS) {
    config.webOrigins = process.env.WEB_ORIGINS.split(',').map((o) => o.trim()).filter(Boolean);
  }
  for (let i = 0; i < argv.length; i++) {
    const arg = argv[i];
    if (arg === '--memory') config.memory = true;
    else if (arg === '--seed') config.seed = true;
    else if (arg === '--reset') config.reset = true;
    else if (arg === '--quiet') config.quiet = true;
    else if (arg === '--port') config.port = Number(argv[++i]);
    else if (arg === '--no-rate-limits') config.rateLimits = false;
    else throw new Error(`unknown argument ${arg} (known: --memory, --seed, --reset, --port N, --no-rate-limits, --quiet)`);
  }
  return config;
}

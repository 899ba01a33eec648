/**
 * Starts and stops the LiveKit media server that `scripts/setup` builds, on loopback only, with an API
 * key and secret made fresh for every run. Used by `scripts/run` (through the command line below), the
 * end-to-end harness and the local platform's call tests.
 *
 * Command line: `node --import tsx scripts/lib/livekit.mts <env file> [webhook URL]` starts the server,
 * writes LIVEKIT_URL, LIVEKIT_API_KEY and LIVEKIT_API_SECRET to the env file (mode 600) once the server
 * answers, and stops the server when it is itself stopped.
 */
import { spawn, type ChildProcess } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { existsSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { createSocket } from 'node:dgram';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');

/** Where `scripts/setup` puts the server; LIVEKIT_SERVER_BIN points elsewhere. */
export function liveKitBinary(): string {
  return process.env.LIVEKIT_SERVER_BIN || join(root, 'build/tools/livekit/livekit-server');
}

export function liveKitAvailable(): boolean {
  return existsSync(liveKitBinary());
}

export interface LiveKitOptions {
  /** Where the server posts its signed room and participant events. */
  webhookUrl?: string;
  /** How long the server keeps a room that nobody joined or everyone left, in seconds. */
  emptyTimeoutSeconds?: number;
  /** Milliseconds to wait for the server to answer. */
  startTimeoutMs?: number;
  /** Passes the server's own log through (it is kept quiet otherwise). */
  verbose?: boolean;
}

export interface LiveKitServer {
  /** Signalling address for clients and for the server SDK (ws://127.0.0.1:<port>). */
  url: string;
  apiKey: string;
  apiSecret: string;
  /** The server's process; undefined once stopped. */
  process: ChildProcess | undefined;
  stop(): Promise<void>;
}

function freeTcpPort(): Promise<number> {
  return new Promise((done, fail) => {
    const server = createServer();
    server.once('error', fail);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address() as { port: number };
      server.close(() => done(port));
    });
  });
}

function freeUdpPort(): Promise<number> {
  return new Promise((done, fail) => {
    const socket = createSocket('udp4');
    socket.once('error', fail);
    socket.bind(0, '127.0.0.1', () => {
      const { port } = socket.address();
      socket.close(() => done(port));
    });
  });
}

async function answers(httpUrl: string): Promise<boolean> {
  try {
    const res = await fetch(httpUrl, { signal: AbortSignal.timeout(1000) });
    return res.ok;
  } catch {
    return false;
  }
}

/**
 * The YAML the server reads: everything on 127.0.0.1, media on one muxed UDP port. No ICE over TCP:
 * the server binds that listener on every interface.
 */
function configYaml(o: { port: number; rtcUdp: number; key: string; secret: string; webhookUrl?: string; emptyTimeout: number; verbose: boolean }): string {
  const lines = [
    `port: ${o.port}`,
    'bind_addresses: ["127.0.0.1"]',
    'rtc:',
    '  tcp_port: 0',
    `  udp_port: ${o.rtcUdp}`,
    '  use_external_ip: false',
    '  enable_loopback_candidate: true',
    '  node_ip: 127.0.0.1',
    '  ips:',
    '    includes: ["127.0.0.1/32"]',
    'keys:',
    `  ${o.key}: ${o.secret}`,
    'room:',
    '  auto_create: true',
    `  empty_timeout: ${o.emptyTimeout}`,
    `  departure_timeout: ${o.emptyTimeout}`,
    'logging:',
    `  level: ${o.verbose ? 'info' : 'warn'}`,
  ];
  if (o.webhookUrl) lines.push('webhook:', `  api_key: ${o.key}`, '  urls:', `    - ${JSON.stringify(o.webhookUrl)}`);
  return lines.join('\n') + '\n';
}

export async function startLiveKit(options: LiveKitOptions = {}): Promise<LiveKitServer> {
  const binary = liveKitBinary();
  if (!existsSync(binary)) throw new Error(`LiveKit server not found at ${binary}: run scripts/setup`);
  const [port, rtcUdp] = [await freeTcpPort(), await freeUdpPort()];
  const apiKey = `qelt_${randomBytes(6).toString('hex')}`;
  const apiSecret = randomBytes(32).toString('base64url');
  const verbose = options.verbose ?? false;
  const yaml = configYaml({ port, rtcUdp, key: apiKey, secret: apiSecret, webhookUrl: options.webhookUrl, emptyTimeout: options.emptyTimeoutSeconds ?? 60, verbose });
  // The config (with the secret) goes through a private file, not the command line other users can read.
  const dir = mkdtempSync(join(tmpdir(), 'qelt-livekit-'));
  const configFile = join(dir, 'livekit.yaml');
  writeFileSync(configFile, yaml, { mode: 0o600 });
  const child = spawn(binary, ['--config', configFile], { stdio: ['ignore', verbose ? 'inherit' : 'ignore', 'pipe'] });
  let stderr = '';
  child.stderr!.on('data', (chunk: Buffer) => {
    if (verbose) process.stderr.write(chunk);
    else stderr = (stderr + chunk.toString()).slice(-4000);
  });
  const exited = new Promise<void>((done) => child.once('exit', () => done()));
  let running = true;
  void exited.then(() => {
    running = false;
    rmSync(dir, { recursive: true, force: true });
  });

  const server: LiveKitServer = {
    url: `ws://127.0.0.1:${port}`,
    apiKey,
    apiSecret,
    process: child,
    async stop() {
      if (!running) return;
      child.kill('SIGTERM');
      // Its graceful stop sometimes waits seconds on nothing; it holds no state worth a wait.
      const timer = setTimeout(() => child.kill('SIGKILL'), 1000);
      await exited;
      clearTimeout(timer);
      server.process = undefined;
    },
  };

  const deadline = Date.now() + (options.startTimeoutMs ?? 15_000);
  while (!(await answers(`http://127.0.0.1:${port}/`))) {
    if (!running || Date.now() > deadline) {
      await server.stop();
      throw new Error(`LiveKit server did not start${running ? ' in time' : ''}: ${stderr.trim() || 'no output'}`);
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  return server;
}

async function main(argv: string[]): Promise<void> {
  const [envFile, webhookUrl] = argv;
  if (!envFile) throw new Error('usage: livekit.mts <env file> [webhook URL]');
  const server = await startLiveKit({ webhookUrl, verbose: process.env.LIVEKIT_VERBOSE === '1' });
  let stopping = false;
  const stop = () => {
    stopping = true;
    rmSync(envFile, { force: true });
    void server.stop().then(() => process.exit(0));
  };
  process.on('SIGTERM', stop);
  process.on('SIGINT', stop);
  server.process?.once('exit', (code) => {
    if (stopping) return;
    rmSync(envFile, { force: true });
    console.error(`livekit: the server stopped (exit ${code})`);
    process.exit(1);
  });
  writeFileSync(envFile, `LIVEKIT_URL=${server.url}\nLIVEKIT_API_KEY=${server.apiKey}\nLIVEKIT_API_SECRET=${server.apiSecret}\n`, { mode: 0o600 });
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  main(process.argv.slice(2)).catch((err: unknown) => {
    console.error(`livekit: ${(err as Error).message}`);
    process.exit(1);
  });
}

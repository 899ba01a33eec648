/**
 * Requests per second for getCurrentUser and listChatMessages (50 messages), and start-up time
 * of `npm start` on an already seeded database. The server runs in its own process, as in use.
 *
 *   npm run bench            (DURATION_MS and CONNECTIONS override the defaults)
 */
import { spawn, type ChildProcess } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import http from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { msgpackDecode, msgpackEncode } from '../../web-ui/foundation/msgpack.ts';

const DURATION_MS = Number(process.env.DURATION_MS ?? 5000);
const CONNECTIONS = Number(process.env.CONNECTIONS ?? 8);
const PORT = 18_000 + Math.floor(Math.random() * 1000);
const root = new URL('..', import.meta.url).pathname;

function startServer(dataDir: string): { child: ChildProcess; ready: Promise<number> } {
  const began = performance.now();
  const child = spawn(process.execPath, ['--import', 'tsx', 'src/main.ts', '--seed', '--quiet', '--no-rate-limits'], {
    cwd: root,
    env: { ...process.env, PORT: String(PORT), DATA_DIR: dataDir, DEMO_REPLY_MS: '0' },
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const ready = new Promise<number>((resolve, reject) => {
    child.stdout!.on('data', (chunk: Buffer) => {
      if (chunk.toString().includes('listening on')) resolve(performance.now() - began);
    });
    child.once('exit', (code) => reject(new Error(`server exited with ${code}`)));
  });
  return { child, ready };
}

async function stop(child: ChildProcess): Promise<void> {
  const exited = new Promise((resolve) => child.once('exit', resolve));
  child.kill('SIGTERM');
  await exited;
}

const agent = new http.Agent({ keepAlive: true, maxSockets: CONNECTIONS });

function call(path: string, body: unknown, session?: string): Promise<unknown> {
  const bytes = msgpackEncode(body);
  return new Promise((resolve, reject) => {
    const req = http.request(
      { host: '127.0.0.1', port: PORT, path, method: 'POST', agent, headers: { 'Content-Type': 'application/x-msgpack', 'Content-Length': bytes.length, ...(session ? { Authorization: `Bearer ${session}` } : {}) } },
      (res) => {
        const parts: Buffer[] = [];
        res.on('data', (p: Buffer) => parts.push(p));
        res.on('end', () => {
          const all = Buffer.concat(parts);
          if (res.statusCode !== 200) reject(new Error(`${path}: ${res.statusCode} ${all.toString()}`));
          else resolve(all.length ? msgpackDecode(all) : undefined);
        });
      },
    );
    req.on('error', reject);
    req.end(bytes);
  });
}

async function dev(path: string, body: unknown): Promise<any> {
  const res = await fetch(`http://127.0.0.1:${PORT}${path}`, { method: 'POST', body: JSON.stringify(body) });
  return res.json();
}

async function signIn(email: string): Promise<string> {
  const { token } = (await call('/request-login-email', { email, captcha: 'bench' })) as { token: string };
  const mail = (await (await fetch(`http://127.0.0.1:${PORT}/dev/mailbox`)).json()) as { to: string; code: string }[];
  const code = mail.filter((m) => m.to === email).at(-1)!.code;
  return ((await call('/attempt-otp', { code, email, token })) as { sessionId: string }).sessionId;
}

async function rate(label: string, request: () => Promise<unknown>): Promise<void> {
  const end = performance.now() + DURATION_MS;
  let done = 0;
  const worker = async () => {
    while (performance.now() < end) {
      await request();
      done++;
    }
  };
  const began = performance.now();
  await Promise.all(Array.from({ length: CONNECTIONS }, worker));
  const seconds = (performance.now() - began) / 1000;
  console.log(`${label}: ${Math.round(done / seconds)} requests/s (${CONNECTIONS} connections, ${seconds.toFixed(1)} s)`);
}

const dataDir = mkdtempSync(join(tmpdir(), 'dev-platform-bench-'));
try {
  const first = startServer(dataDir);
  console.log(`start-up, seeding a new database: ${Math.round(await first.ready)} ms`);
  await stop(first.child);
  const second = startServer(dataDir);
  console.log(`start-up, seeded database: ${Math.round(await second.ready)} ms`);
  try {
    const session = await signIn('ann@demo.test');
    let chatId = '';
    for (let i = 0; i < 60; i++) chatId = (await dev('/dev/act', { as: 'bob', dm: 'ann', text: `message ${i} with a little text in it` })).chatId;
    const page = (await call('/list-chat-messages', { chat: BigInt(chatId), limit: 50 }, session)) as { messages: unknown[] };
    if (page.messages.length !== 50) throw new Error(`expected 50 messages, got ${page.messages.length}`);

    await rate('getCurrentUser', () => call('/get-current-user', undefined, session));
    await rate('listChatMessages (50 messages)', () => call('/list-chat-messages', { chat: BigInt(chatId), limit: 50 }, session));
  } finally {
    await stop(second.child);
  }
} finally {
  agent.destroy();
  rmSync(dataDir, { recursive: true, force: true });
}

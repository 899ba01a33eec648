import WebSocket from 'ws';
import { msgpackDecode, msgpackEncode } from '../../web-ui/foundation/msgpack.ts';
import { startPlatform, type RunningPlatform } from '../src/app.ts';
import type { PlatformConfig } from '../src/config.ts';

export { msgpackDecode, msgpackEncode };

export function start(overrides: Partial<PlatformConfig> = {}): Promise<RunningPlatform> {
  return startPlatform({ port: 0, memory: true, seed: true, quiet: true, demoReplyMs: 0, ...overrides });
}

export interface Reply {
  status: number;
  text: string;
  value: unknown;
  headers: Headers;
}

/** Posts `body` MessagePack-encoded (unless it is already bytes) to an operation path. */
export async function post(base: string, path: string, body?: unknown, session?: string, extra: Record<string, string> = {}): Promise<Reply> {
  const headers: Record<string, string> = { 'Content-Type': 'application/x-msgpack', ...extra };
  if (session) headers.Authorization = `Bearer ${session}`;
  const bytes = body instanceof Uint8Array ? body : msgpackEncode(body);
  const res = await fetch(base + path, { method: 'POST', headers, body: bytes });
  const raw = new Uint8Array(await res.arrayBuffer());
  const isPack = res.headers.get('content-type') === 'application/x-msgpack';
  return {
    status: res.status,
    text: isPack ? '' : new TextDecoder().decode(raw),
    value: isPack && raw.length ? msgpackDecode(raw) : undefined,
    headers: res.headers,
  };
}

/** A session for a seeded user without going through the mail flow (that has its own tests). */
export function sessionFor(running: RunningPlatform, username: string): string {
  const id = running.platform.userIdByUsername(username);
  if (id === undefined) throw new Error(`no user ${username}`);
  return running.platform.createSession(id);
}

export async function devJson(base: string, path: string, body?: unknown, method = 'POST'): Promise<{ status: number; json: any }> {
  const res = await fetch(base + path, { method, body: body === undefined ? undefined : JSON.stringify(body) });
  const text = await res.text();
  let json: unknown = text;
  try {
    json = JSON.parse(text);
  } catch {
    // plain-text failure
  }
  return { status: res.status, json };
}

/** A stream socket that records what arrives and how it closed. */
export class StreamClient {
  readonly messages: any[] = [];
  closeCode: number | undefined;
  closeReason = '';
  private waiters: (() => void)[] = [];
  readonly ws: WebSocket;
  readonly opened: Promise<void>;

  constructor(
    base: string,
    readonly path: string,
    headers: Record<string, string> = {},
  ) {
    this.ws = new WebSocket(base.replace(/^http/, 'ws') + path, { headers });
    this.opened = new Promise((resolve, reject) => {
      this.ws.once('open', () => resolve());
      this.ws.once('error', reject);
    });
    this.ws.on('message', (data, isBinary) => {
      this.messages.push(isBinary ? msgpackDecode(data as Buffer) : String(data));
      this.wake();
    });
    this.ws.on('close', (code, reason) => {
      this.closeCode = code;
      this.closeReason = reason.toString();
      this.wake();
    });
  }

  private wake(): void {
    for (const w of this.waiters.splice(0)) w();
  }

  sendPacked(value: unknown): void {
    this.ws.send(msgpackEncode(value));
  }

  /** Waits until a message matches (searching those already received too). */
  async next(match: (m: any) => boolean, what = 'message'): Promise<any> {
    for (;;) {
      const found = this.messages.find(match);
      if (found !== undefined) return found;
      if (this.closeCode !== undefined) throw new Error(`socket closed (${this.closeCode} ${this.closeReason}) before ${what}`);
      await new Promise<void>((resolve) => this.waiters.push(resolve));
    }
  }

  async closed(): Promise<{ code: number; reason: string }> {
    while (this.closeCode === undefined) await new Promise<void>((resolve) => this.waiters.push(resolve));
    return { code: this.closeCode, reason: this.closeReason };
  }

  close(): void {
    this.ws.close();
  }
}

/** Opens a stream operation and authenticates it; resolves once the acknowledgement arrived. */
export async function openStream(base: string, path: string, session: string | undefined, request?: unknown): Promise<StreamClient> {
  const client = new StreamClient(base, path);
  await client.opened;
  client.sendPacked({ auth: `Bearer ${session ?? ''}`, request });
  return client;
}

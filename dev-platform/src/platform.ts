import { catalogue, type Operation } from './catalogue.ts';
import { Clock } from './clock.ts';
import type { PlatformConfig } from './config.ts';
import { Database, migrate } from './db/database.ts';
import { ApiFailure } from './failure.ts';
import { Hub } from './hub.ts';
import { IdGenerator } from './ids.ts';
import { RateLimiter } from './ratelimit.ts';
import { Registry, type Caller } from './registry.ts';
import { hashSecret, newSessionId } from './secrets.ts';
import { registerAll } from './ops/index.ts';

export interface MailboxEntry {
  to: string;
  code: string;
  kind: 'login' | 'registration';
  at: string;
}

/** A live stream that belongs to a session. */
export interface SessionSocket {
  session: string;
  user: bigint;
  close(reason: string): void;
}

export type SessionState = { state: 'valid'; user: bigint } | { state: 'expired' } | { state: 'unknown' };

/** One running platform: storage, clock, live hub and the handlers, shared by HTTP, WebSocket and dev routes. */
export class Platform {
  readonly clock = new Clock();
  readonly ids = new IdGenerator(() => this.clock.now());
  readonly hub = new Hub();
  readonly limiter = new RateLimiter(() => this.clock.now());
  readonly registry = new Registry();
  readonly mailbox: MailboxEntry[] = [];
  readonly db: Database;
  /** Base of the image-delivery and other self addresses, known once the server listens. */
  publicUrl = '';
  /** What the update check answers; set by a test or a developer, nothing by default. */
  updateManifest: Record<string, unknown> | undefined;
  private readonly timers = new Set<NodeJS.Timeout>();
  private readonly sockets = new Set<SessionSocket>();

  constructor(readonly config: PlatformConfig) {
    this.db = Database.open(config);
    migrate(this.db);
    registerAll(this.registry);
  }

  log(...parts: unknown[]): void {
    if (!this.config.quiet) console.log(...parts);
  }

  /** Runs `work` after `ms` unless the platform closes first. */
  later(ms: number, work: () => void): void {
    const timer = setTimeout(() => {
      this.timers.delete(timer);
      try {
        work();
      } catch (err) {
        console.error('deferred work failed:', err);
      }
    }, ms);
    timer.unref();
    this.timers.add(timer);
  }

  sendMail(to: string, code: string, kind: MailboxEntry['kind']): void {
    this.mailbox.push({ to, code, kind, at: new Date(this.clock.now()).toISOString() });
    // Development mail goes to the terminal: there is no mail server here.
    this.log(`[mail] ${kind} code for ${to}: ${code}`);
  }

  createSession(user: bigint): string {
    const sessionId = newSessionId();
    const now = this.clock.now();
    this.db.run('INSERT INTO sessions (token_hash, user, created, expires) VALUES (?, ?, ?, ?)', hashSecret(sessionId), user, now, now + this.config.sessionTtlMs);
    this.db.run('UPDATE users SET last_login = ? WHERE id = ?', now, user);
    return sessionId;
  }

  resolveSession(sessionId: string | undefined): SessionState {
    if (!sessionId) return { state: 'unknown' };
    const row = this.db.get<{ user: bigint; expires: bigint }>('SELECT user, expires FROM sessions WHERE token_hash = ?', hashSecret(sessionId));
    if (!row) return { state: 'unknown' };
    if (Number(row.expires) <= this.clock.now()) return { state: 'expired' };
    return { state: 'valid', user: row.user };
  }

  endSession(sessionId: string): void {
    this.db.run('DELETE FROM sessions WHERE token_hash = ?', hashSecret(sessionId));
    this.dropSockets((s) => s.session === sessionId, 'Logged out');
  }

  endAllSessions(user: bigint): void {
    this.db.run('DELETE FROM sessions WHERE user = ?', user);
    this.dropSockets((s) => s.user === user, 'Logged out');
  }

  /** Makes a session answer 498 from now on; false when there is no such session. */
  expireSession(sessionId: string): boolean {
    const found = this.db.run('UPDATE sessions SET expires = ? WHERE token_hash = ?', this.clock.now() - 1, hashSecret(sessionId)).changes > 0;
    this.dropSockets((s) => s.session === sessionId, 'Session expired');
    return found;
  }

  /** Remembers an open stream of a session, so ending the session closes it; returns the forgetter. */
  trackSocket(socket: SessionSocket): () => void {
    this.sockets.add(socket);
    return () => this.sockets.delete(socket);
  }

  private dropSockets(match: (s: SessionSocket) => boolean, reason: string): void {
    for (const socket of [...this.sockets]) {
      if (!match(socket)) continue;
      this.sockets.delete(socket);
      socket.close(reason);
    }
  }

  /** Authenticated streams open right now, per username (tests wait on a client's reconnect with it). */
  openStreams(): Record<string, number> {
    const counts: Record<string, number> = {};
    for (const { user } of this.sockets) {
      const name = this.db.get<{ username: string }>('SELECT username FROM users WHERE id = ?', user)?.username ?? String(user);
      counts[name] = (counts[name] ?? 0) + 1;
    }
    return counts;
  }

  userIdByUsername(username: string): bigint | undefined {
    return this.db.get<{ id: bigint }>('SELECT id FROM users WHERE username = ?', username)?.id;
  }

  /**
   * Checks `request` against the operation's request model and runs its handler.
   * A body-less call arrives as undefined; where the model is an object with nothing required,
   * that means "no parameters".
   */
  async invoke(op: Operation, request: unknown, caller: Caller): Promise<unknown> {
    const handler = this.registry.operations.get(op.name);
    if (!handler) throw new ApiFailure(501, `${op.name} is not available on the development platform`);
    const model = op.entry.request;
    if (model) {
      if (request === undefined && isObjectModel(model) && !(model.required?.length)) request = {};
      const checked = model.parse(request);
      if (checked.tag === 'Err') throw new ApiFailure(400, checked.error);
    }
    return await handler(request, caller, this);
  }

  operation(name: string): Operation | undefined {
    return catalogue.byName.get(name);
  }

  close(): void {
    for (const timer of this.timers) clearTimeout(timer);
    this.timers.clear();
    this.db.close();
  }
}

function isObjectModel(model: { type?: string; properties?: unknown }): boolean {
  return model.type === 'object' || (model.type === undefined && model.properties !== undefined);
}

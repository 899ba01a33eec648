// One long-lived WebSocket that multiplexes topics. Views subscribe with parameters; equal
// subscriptions share one server subscription, and every subscription is sent again after
// each (re)authentication, so a reconnect restores them all.

import { msgpackDecode, msgpackEncode } from './msgpack.ts';
import { getSessionId } from './transport.ts';
import { CLOSING, OPEN, authFrame, callEach, frameBytes, isAcknowledgement, isRecord, openWebSocket, setGivenUp } from './stream-support.ts';

export type TopicParameters = Record<string, unknown>;

export interface TopicMessage {
  topic: string;
  event: string;
  [member: string]: unknown;
}

export interface UnifiedStreamOptions {
  /** The socket address, or a function read at every (re)connect. */
  url: string | (() => string);
  onOpen?: () => void;
  /** Every end of a connection: the server's close, a failure, or `close` itself (1000 "Client closed"). */
  onClose?: (event: StreamClose) => void;
  onEvent?: (message: TopicMessage) => void;
  onError?: (event: Event) => void;
}

/** How a connection ended: a socket's `CloseEvent`, or what `close` reports. */
export type StreamClose = Pick<CloseEvent, 'code' | 'reason'>;

interface Subscription {
  topic: string;
  parameters: TopicParameters;
  references: number;
}

const KEEP_ALIVE_MS = 30_000;
const FIRST_RETRY_MS = 1_000;
const MAX_RETRY_MS = 30_000;
const KEY_PARAMETERS = ['chatId', 'streamId', 'predictionId', 'channelId'] as const;

/** "chat" with chat 42 → "chat.42"; only the parameters that tell subscriptions apart count. */
export function subscriptionKey(topic: string, parameters: TopicParameters = {}): string {
  const parts = [topic];
  for (const name of KEY_PARAMETERS) {
    const value = parameters[name];
    // Ids only: an object would print as "[object Object]" and merge unrelated subscriptions.
    if (typeof value === 'bigint' || typeof value === 'number' || (typeof value === 'string' && value !== '')) {
      parts.push(String(value));
    }
  }
  return parts.join('.');
}

/** Failed reconnects after which the page's wake-ups may cut the back-off short. */
const WAKE_AFTER_RETRIES = 5;

/** Delay before reconnect number `retries` + 1: doubling from 1 s, capped at 30 s, ±25 % jitter. */
export function reconnectDelay(retries: number, random = Math.random()): number {
  return Math.min(FIRST_RETRY_MS * 2 ** retries, MAX_RETRY_MS) * (0.75 + random * 0.5);
}

export class UnifiedStream {
  private socket: WebSocket | undefined;
  private authenticated = false;
  private retries = 0;
  private reconnectTimer: ReturnType<typeof setTimeout> | undefined;
  private keepAlive: ReturnType<typeof setInterval> | undefined;
  // Set when this client closed the socket itself for want of a session: whatever code the
  // close then reports, retrying would only repeat it.
  private stopped = false;
  private readonly handlers = new Map<string, Set<(message: TopicMessage) => void>>();
  private readonly subscriptions = new Map<string, Subscription>();

  constructor(private readonly options: UnifiedStreamOptions) {
    this.connect();
  }

  /** True while the socket is open and the server has accepted the session. */
  get connected(): boolean {
    return this.authenticated && this.socket?.readyState === OPEN;
  }

  subscribe(topic: string, parameters: TopicParameters = {}): void {
    const key = subscriptionKey(topic, parameters);
    const existing = this.subscriptions.get(key);
    if (existing) {
      existing.references += 1;
      return;
    }
    this.subscriptions.set(key, { topic, parameters, references: 1 });
    if (!this.authenticated) {
      console.log('[UnifiedStream] Queued subscription:', key);
      return;
    }
    this.send({ action: 'subscribe', topic, ...parameters });
  }

  unsubscribe(topic: string, parameters: TopicParameters = {}): void {
    const key = subscriptionKey(topic, parameters);
    const existing = this.subscriptions.get(key);
    if (!existing) return;
    if (existing.references > 1) {
      existing.references -= 1;
      return;
    }
    this.subscriptions.delete(key);
    this.send({ action: 'unsubscribe', topic, ...parameters });
  }

  /** Registers a handler for the topic's messages; the result removes it again. */
  onTopic(topic: string, handler: (message: TopicMessage) => void): () => void {
    let set = this.handlers.get(topic);
    if (!set) this.handlers.set(topic, (set = new Set()));
    set.add(handler);
    return () => {
      const current = this.handlers.get(topic);
      if (!current) return;
      current.delete(handler);
      if (current.size === 0) this.handlers.delete(topic);
    };
  }

  ping(): boolean {
    return this.send({ action: 'ping' });
  }

  /**
   * Tries now instead of at the end of a back-off (up to 30 s): the window was shown or focused, or
   * the network came back. Does nothing while connected or closed.
   */
  resume(): void {
    if (this.reconnectTimer === undefined) return;
    clearTimeout(this.reconnectTimer);
    this.retries = 0;
    console.log('[UnifiedStream] Resuming now');
    this.connect();
  }

  /** Stops for good: no reconnect, no keep-alive, and every handler and subscription forgotten. */
  close(): void {
    setGivenUp(this, false);
    clearTimeout(this.reconnectTimer);
    this.reconnectTimer = undefined;
    this.stopKeepAlive();
    this.retries = 0;
    const socket = this.socket;
    this.socket = undefined;
    this.authenticated = false;
    this.handlers.clear();
    this.subscriptions.clear();
    if (!socket || socket.readyState >= CLOSING) return;
    socket.close(1000, 'Client closed');
    // The socket's own close event comes too late to count: it is no longer the current socket.
    console.log('[UnifiedStream] Closed:', 1000, 'Client closed');
    this.call(this.options.onClose, { code: 1000, reason: 'Client closed' });
  }

  /** Sends one frame; while the socket is not open the frame is dropped and this answers false. */
  send(frame: Record<string, unknown>): boolean {
    const socket = this.socket;
    if (!socket || socket.readyState !== OPEN) {
      // Subscriptions are kept and re-sent after authentication; other frames are not worth keeping.
      console.log('[UnifiedStream] Socket not ready, queueing message');
      return false;
    }
    socket.send(msgpackEncode(frame));
    return true;
  }

  private connect(): void {
    this.reconnectTimer = undefined;
    this.stopped = false;
    const previous = this.socket;
    if (previous) {
      this.socket = undefined;
      previous.close();
    }
    const url = typeof this.options.url === 'function' ? this.options.url() : this.options.url;
    const socket = openWebSocket(url);
    socket.binaryType = 'arraybuffer';
    this.socket = socket;
    // Events of a replaced or closed socket are stale: only the current one may act.
    socket.onopen = () => {
      if (socket === this.socket) this.opened(socket);
    };
    socket.onmessage = (event) => {
      if (socket === this.socket) this.receive(event.data);
    };
    socket.onclose = (event) => {
      if (socket === this.socket) this.closedBy(event);
    };
    socket.onerror = (event) => {
      if (socket !== this.socket) return;
      console.error('[UnifiedStream] Error:', event);
      this.call(this.options.onError, event);
    };
  }

  private opened(socket: WebSocket): void {
    if (!getSessionId()) {
      console.warn('[UnifiedStream] No session ID, cannot authenticate');
      this.closeUnauthenticated(socket);
      return;
    }
    socket.send(authFrame({ action: 'ping' }));
    console.log('[UnifiedStream] Sent auth');
  }

  private closeUnauthenticated(socket: WebSocket): void {
    this.stopped = true;
    try {
      socket.close(1008, 'No session');
    } catch {
      // Pages may only close with 1000 or 3000-4999; 1000 stops reconnecting just the same.
      socket.close(1000, 'No session');
    }
  }

  private receive(data: unknown): void {
    const bytes = frameBytes(data);
    if (!(bytes instanceof Uint8Array)) {
      console.warn('[UnifiedStream] Unexpected data type:', typeof data);
      return;
    }
    let value: unknown;
    try {
      value = msgpackDecode(bytes);
    } catch (err) {
      console.error('[UnifiedStream] Failed to decode message:', err);
      return;
    }
    if (isAcknowledgement(value)) {
      this.authenticatedNow();
      return;
    }
    // A topic that is not a string (a map from a hostile server) must not reach String().
    if (!isRecord(value) || typeof value.topic !== 'string' || typeof value.event !== 'string') return;
    const message = value as TopicMessage;
    const handlers = this.handlers.get(message.topic);
    if (handlers) callEach(handlers, message, '[UnifiedStream] Handler failed:');
    this.call(this.options.onEvent, message);
  }

  private authenticatedNow(): void {
    console.log('[UnifiedStream] Authenticated');
    this.authenticated = true;
    this.retries = 0;
    setGivenUp(this, false);
    const socket = this.socket;
    this.call(this.options.onOpen, undefined);
    // onOpen may have closed the stream; then there is nothing left to keep alive or restore.
    if (socket !== this.socket) return;
    this.stopKeepAlive();
    this.keepAlive = setInterval(() => {
      if (this.socket?.readyState === OPEN) this.send({ action: 'ping' });
    }, KEEP_ALIVE_MS);
    for (const { topic, parameters } of this.subscriptions.values()) {
      this.send({ action: 'subscribe', topic, ...parameters });
    }
  }

  private closedBy(event: StreamClose): void {
    this.authenticated = false;
    this.stopKeepAlive();
    console.log('[UnifiedStream] Closed:', event.code, event.reason);
    this.call(this.options.onClose, event);
    if (event.code === 1008) {
      console.warn('[UnifiedStream] auth rejected (1008), not reconnecting:', event.reason);
      return;
    }
    if (event.code === 1000 || this.stopped) return;
    const delay = reconnectDelay(this.retries);
    this.retries += 1;
    console.log(`[UnifiedStream] Reconnecting in ${Math.round(delay)}ms (attempt ${this.retries})`);
    this.reconnectTimer = setTimeout(() => this.connect(), delay);
    // Past the listeners' own five retries it waits like them: the moments that wake the streams that
    // gave up (the window shown, the network back, the quiet minute) try this one at once too.
    if (this.retries >= WAKE_AFTER_RETRIES) setGivenUp(this, true);
  }

  private stopKeepAlive(): void {
    clearInterval(this.keepAlive);
    this.keepAlive = undefined;
  }

  private call<T>(callback: ((value: T) => void) | undefined, value: T): void {
    if (callback) callEach([callback], value, '[UnifiedStream] Callback failed:');
  }
}

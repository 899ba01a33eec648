// What both live-stream clients share: the WebSocket constructor they open sockets with, the
// first frame, listener calls that cannot break each other, and the wake-up of streams that gave
// up reconnecting.

import { msgpackEncode } from './msgpack.ts';
import { getSessionId } from './transport.ts';

/** The part of the WebSocket constructor the stream clients use; `ws` in Node fits it too. */
export type WebSocketConstructor = new (url: string) => WebSocket;

let webSocketImplementation: WebSocketConstructor | undefined;

/** Replaces the page's WebSocket (Node has none before v22); nothing restores the default. */
export function setWebSocketImplementation(implementation?: WebSocketConstructor): void {
  webSocketImplementation = implementation;
}

export function openWebSocket(url: string): WebSocket {
  const implementation = webSocketImplementation ?? (globalThis as { WebSocket?: WebSocketConstructor }).WebSocket;
  if (!implementation) throw new Error('No WebSocket implementation available');
  return new implementation(url);
}

/** `readyState` values, as constants so fakes need not define statics. */
export const OPEN = 1;
export const CLOSING = 2;

/** The first frame of every stream: the bearer session (sent even when empty) and the request. */
export function authFrame(request: unknown): Uint8Array<ArrayBuffer> {
  return msgpackEncode({ auth: `Bearer ${getSessionId()}`, request });
}

export const isRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

/** The server's acknowledgement of the first frame. */
export const isAcknowledgement = (value: unknown): boolean => isRecord(value) && value.authenticated === true;

/** Calls every function with `value`; one that throws is logged and the rest still run. */
export function callEach<T>(functions: Iterable<(value: T) => void>, value: T, failure: string): void {
  // A copy: a listener may remove itself (or add another) while this message is delivered.
  for (const fn of [...functions]) {
    try {
      fn(value);
    } catch (err) {
      console.error(failure, err);
    }
  }
}

/** Bytes of a binary frame, or undefined for a text frame. Blobs are read completely first. */
export function frameBytes(data: unknown): Uint8Array | Promise<Uint8Array> | undefined {
  if (data instanceof ArrayBuffer) return new Uint8Array(data);
  if (ArrayBuffer.isView(data)) return new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
  if (typeof Blob !== 'undefined' && data instanceof Blob) return data.arrayBuffer().then((buffer) => new Uint8Array(buffer));
  return undefined;
}

/** A stream that gave up reconnecting and can start over. */
export interface Resumable {
  resume(): void;
}

const givenUp = new Set<Resumable>();
let stopWatching: (() => void) | undefined;

/**
 * Records that `stream` gave up (true) or no longer waits (false). While any stream waits, the
 * network coming back and the window being shown or focused try them all again.
 */
export function setGivenUp(stream: Resumable, waiting: boolean): void {
  if (waiting) givenUp.add(stream);
  else givenUp.delete(stream);
  if (givenUp.size > 0) stopWatching ??= watchPage(resumeStreams);
  else if (stopWatching) {
    stopWatching();
    stopWatching = undefined;
  }
}

/** Starts every stream that gave up over again: the network, the window or the session changed. */
export function resumeStreams(): void {
  for (const stream of [...givenUp]) stream.resume();
}

/** How long streams that gave up wait before trying again when nothing else wakes them. */
export const SLOW_WAKE_MS = 60_000;

// Suspend, a dropped Wi-Fi or a long platform outage outlast the back-off; these are the moments a
// new attempt has a chance. A platform that comes back while the network stays up and the window
// stays in the tray fires none of them, so a slow timer tries again too. Nothing listens and no
// timer runs while no stream waits.
function watchPage(wake: () => void): (() => void) | undefined {
  if (typeof window === 'undefined' || typeof document === 'undefined') return undefined;
  const shown = () => {
    if (document.visibilityState === 'visible') wake();
  };
  window.addEventListener('online', wake);
  window.addEventListener('focus', wake);
  document.addEventListener('visibilitychange', shown);
  const timer = setTimeout(wake, SLOW_WAKE_MS);
  return () => {
    clearTimeout(timer);
    window.removeEventListener('online', wake);
    window.removeEventListener('focus', wake);
    document.removeEventListener('visibilitychange', shown);
  };
}

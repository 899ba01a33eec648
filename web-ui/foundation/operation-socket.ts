// One WebSocket per stream operation call: authenticate with the first frame, then deliver
// every message the server pushes, reconnecting a few times after an unexpected close. A socket
// that used up its retries starts over when the page has a reason to believe the platform is
// reachable again (see `resumeStreams`).

import type { OperationSocketHandle } from './api-client.ts';
import { msgpackDecode } from './msgpack.ts';
import { authFrame, callEach, frameBytes, isAcknowledgement, isRecord, openWebSocket, setGivenUp } from './stream-support.ts';

export type HookKind = 'open' | 'close' | 'message';

const MAX_RETRIES = 5;
const FIRST_RETRY_MS = 1_000;

export class OperationSocket<Message = unknown> implements OperationSocketHandle<Message> {
  private socket: WebSocket | undefined;
  private retries = 0;
  // Closed for good: by `close` or an authentication rejection. Giving up is not for good.
  private isClosed = false;
  private gaveUp = false;
  private reconnectTimer: ReturnType<typeof setTimeout> | undefined;
  private readonly listeners: ((message: Message) => void)[] = [];
  private readonly hooks: Record<HookKind, ((event: Event) => void)[]> = { open: [], close: [], message: [] };
  // Blob reads finish asynchronously; chaining them keeps messages in arrival order.
  private reading: Promise<void> | undefined;

  constructor(
    readonly url: string,
    readonly request: unknown,
  ) {
    this.connect();
  }

  /** True once closed: for good by `close` or an authentication rejection; after the last failed retry until `resume`. */
  get closed(): boolean {
    return this.isClosed || this.gaveUp;
  }

  listen(listener: (message: Message) => void): void {
    this.listeners.push(listener);
  }

  on(kind: HookKind, hook: (event: Event) => void): void {
    this.hooks[kind].push(hook);
  }

  close(): void {
    this.isClosed = true;
    this.stopWaiting();
    // The closed flag alone would make a pending reconnect harmless; clearing it frees the timer now.
    clearTimeout(this.reconnectTimer);
    this.reconnectTimer = undefined;
    this.socket?.close(1000, 'Client closed');
  }

  /** Starts over with five fresh retries if this socket gave up; does nothing otherwise. */
  resume(): void {
    if (this.isClosed || !this.gaveUp) return;
    this.stopWaiting();
    this.retries = 0;
    console.log('Resuming socket after giving up');
    this.connect();
  }

  private stopWaiting(): void {
    if (!this.gaveUp) return;
    this.gaveUp = false;
    setGivenUp(this, false);
  }

  private connect(): void {
    this.reconnectTimer = undefined;
    if (this.isClosed) return;
    console.log('Initializing socket');
    const previous = this.socket;
    if (previous) {
      this.socket = undefined;
      previous.close();
    }
    const socket = openWebSocket(this.url);
    socket.binaryType = 'blob';
    this.socket = socket;
    this.reading = undefined;
    // Events of a replaced socket are stale: only the current one may deliver or reconnect.
    socket.onopen = (event) => {
      if (socket !== this.socket) return;
      callEach(this.hooks.open, event, 'Socket open hook failed:');
      this.retries = 0;
      socket.send(authFrame(this.request));
    };
    socket.onmessage = (event) => {
      if (socket !== this.socket) return;
      callEach(this.hooks.message, event, 'Socket message hook failed:');
      this.receive(socket, event.data);
    };
    socket.onclose = (event) => {
      if (socket !== this.socket) return;
      callEach(this.hooks.close, event, 'Socket close hook failed:');
      this.closedBy(event.code, event.reason);
    };
    // A failed socket always closes next; the close decides what happens. (Node's `ws` throws on
    // an error event nobody listens to.)
    socket.onerror = () => {};
  }

  private receive(socket: WebSocket, data: unknown): void {
    const bytes = frameBytes(data);
    if (bytes === undefined) {
      console.warn('Unexpected data type:', typeof data);
      return;
    }
    if (bytes instanceof Uint8Array && !this.reading) {
      this.decodeAndDeliver(bytes);
      return;
    }
    const read = (this.reading ?? Promise.resolve())
      .then(() => bytes)
      .then(
        (whole) => {
          if (socket === this.socket) this.decodeAndDeliver(whole);
        },
        (err: unknown) => console.error('Failed to decode websocket message:', err),
      )
      .finally(() => {
        if (this.reading === read) this.reading = undefined;
      });
    this.reading = read;
  }

  private decodeAndDeliver(bytes: Uint8Array): void {
    let value: unknown;
    try {
      value = msgpackDecode(bytes);
    } catch (err) {
      console.error('Failed to decode websocket message:', err);
      return;
    }
    if (isAcknowledgement(value)) {
      console.log('Authentication successful');
      return;
    }
    // A server echo of an authentication frame is not data.
    if (isRecord(value) && value.auth) return;
    callEach(this.listeners, value as Message, 'Stream listener failed:');
  }

  private closedBy(code: number, reason: string): void {
    if (code === 1000 || this.isClosed) {
      console.log('Normal closure');
      return;
    }
    if (code === 1008) {
      console.warn('WS auth rejected (1008), not reconnecting:', reason);
      this.isClosed = true;
      return;
    }
    console.log('Abnormal closure, code:', code);
    if (this.retries >= MAX_RETRIES) {
      console.log('Max reconnection attempts reached, giving up');
      this.gaveUp = true;
      setGivenUp(this, true);
      return;
    }
    const delay = FIRST_RETRY_MS * 2 ** this.retries;
    this.retries += 1;
    console.log(`Reconnecting in ${delay}ms (attempt ${this.retries}/${MAX_RETRIES})`);
    this.reconnectTimer = setTimeout(() => this.connect(), delay);
  }
}

/** What the client calls for every stream operation. */
export const openOperationSocket = (url: string, request: unknown): OperationSocket => new OperationSocket(url, request);

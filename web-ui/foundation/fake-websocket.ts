// A WebSocket stand-in for stream client tests: the test plays the server, opening, sending
// and closing by hand, and reads back the decoded frames the client sent.

import { msgpackDecode, msgpackEncode } from './msgpack.ts';
import { setWebSocketImplementation, type WebSocketConstructor } from './stream-support.ts';

type Handler = ((event: unknown) => void) | null;

export class FakeWebSocket {
  static instances: FakeWebSocket[] = [];
  /** Refuse client close codes the way pages do (only 1000 and 3000-4999). */
  static browserCloseRules = false;

  readyState = 0;
  binaryType = 'blob';
  onopen: Handler = null;
  onmessage: Handler = null;
  onclose: Handler = null;
  onerror: Handler = null;
  readonly sent: unknown[] = [];
  closedWith: { code?: number; reason?: string } | undefined;

  constructor(readonly url: string) {
    FakeWebSocket.instances.push(this);
  }

  static install(): void {
    FakeWebSocket.instances = [];
    FakeWebSocket.browserCloseRules = false;
    setWebSocketImplementation(FakeWebSocket as unknown as WebSocketConstructor);
  }

  static get latest(): FakeWebSocket {
    const socket = FakeWebSocket.instances.at(-1);
    if (!socket) throw new Error('no socket opened');
    return socket;
  }

  // --- client side ---------------------------------------------------------------------------

  send(data: Uint8Array): void {
    if (this.readyState !== 1) throw new Error('send on a socket that is not open');
    this.sent.push(msgpackDecode(data));
  }

  close(code?: number, reason?: string): void {
    const allowed = code === undefined || code === 1000 || (code >= 3000 && code <= 4999);
    if (FakeWebSocket.browserCloseRules && !allowed) throw new Error(`InvalidAccessError: close code ${code}`);
    this.closedWith = { code, reason };
    if (this.readyState < 2) this.readyState = 2;
  }

  // --- server side ---------------------------------------------------------------------------

  open(): this {
    this.readyState = 1;
    this.onopen?.({ type: 'open' });
    return this;
  }

  /** Delivers `value` encoded, as the binary type the client asked for. */
  push(value: unknown): this {
    const bytes = msgpackEncode(value);
    return this.pushRaw(this.binaryType === 'blob' ? new Blob([bytes]) : bytes.buffer);
  }

  pushRaw(data: unknown): this {
    this.onmessage?.({ type: 'message', data });
    return this;
  }

  acknowledge(): this {
    return this.push({ authenticated: true });
  }

  /** The socket ends with `code`; after a client close, the server echoes the client's code. */
  end(code = this.closedWith?.code ?? 1005, reason = this.closedWith?.reason ?? ''): this {
    this.readyState = 3;
    this.onclose?.({ type: 'close', code, reason, wasClean: code !== 1006 });
    return this;
  }

  fail(): this {
    this.onerror?.({ type: 'error' });
    return this.end(1006);
  }
}

/** Lets pending promise callbacks (such as Blob reads) finish; real I/O, not timers. */
export function settle(): Promise<void> {
  return new Promise((resolve) => setImmediate(resolve));
}

import type { Platform } from './platform.ts';

/** Who is calling and from where; `user` is unset for anonymous calls. */
export interface Caller {
  user?: bigint;
  /** The bearer session the call came with, when it was valid. */
  session?: string;
  ip: string;
}

export type OperationHandler = (request: any, caller: Caller, platform: Platform) => unknown;

/** Delivers one value to the stream's socket. */
export type StreamSend = (value: unknown) => void;

export interface StreamSession {
  /** A frame after the first one (already decoded and checked against the tweak model, if any). */
  onFrame?(value: unknown): void;
  close(): void;
}

/** Ends the stream for good with a reason the client can show (it does not reconnect). */
export type StreamEnd = (reason: string) => void;

export type StreamHandler = (request: any, caller: Caller, send: StreamSend, platform: Platform, end: StreamEnd) => StreamSession;

/** Handlers by operation name; each category module registers its own. */
export class Registry {
  readonly operations = new Map<string, OperationHandler>();
  readonly streams = new Map<string, StreamHandler>();

  operation(name: string, handler: OperationHandler): void {
    if (this.operations.has(name)) throw new Error(`operation ${name} registered twice`);
    this.operations.set(name, handler);
  }

  stream(name: string, handler: StreamHandler): void {
    if (this.streams.has(name)) throw new Error(`stream ${name} registered twice`);
    this.streams.set(name, handler);
  }
}

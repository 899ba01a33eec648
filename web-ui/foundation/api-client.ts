// The Platform API client: one function per operation of the table, posting MessagePack to
// the operation's path with the session as a bearer token, or opening a live socket for
// stream operations.
//
// `apiClient` routes calls from the small generated operation index; the full table (models,
// checks, documentation) is a large module that only `loadOperationTable` brings in, so it
// costs nothing at start.

import {
  isOperationEntry,
  type OperationEntry,
  type OperationIndexEntry,
  type ReplyKind,
  type RequestOperation,
  type StreamOperation,
} from './model.ts';
import { msgpackDecode, msgpackEncode } from './msgpack.ts';
import { operationIndex } from './operation-index.ts';
import { openOperationSocket } from './operation-socket.ts';
import type { Operations } from './operations.ts';
import {
  getApiBaseUrl,
  getFetchImplementation,
  getPlatformConfig,
  getSessionId,
  getWebSocketBaseUrl,
  setCookie,
} from './transport.ts';

export * from './transport.ts';
export { captureSessionFetch, clearStoredSession, initDesktopTransport } from './desktop-transport.ts';
export { msgpackDecode, msgpackEncode } from './msgpack.ts';

/** A reply outside 200-299; `code` is the HTTP status. */
export class ApiError extends Error {
  override name = 'ApiError';
  readonly code: number;
  /** Text meant for display; the client never sets it, callers may. */
  userMessage?: string;

  constructor(code: number, message: string) {
    super(message);
    this.code = code;
  }
}

/** What a stream operation returns; the live socket itself plugs in through the factory. */
export interface OperationSocketHandle<Message = unknown> {
  listen(listener: (message: Message) => void): void;
  on(kind: 'open' | 'close' | 'message', hook: (event: Event) => void): void;
  close(): void;
  readonly closed: boolean;
}

export type OperationSocketFactory = (url: string, request: unknown) => OperationSocketHandle;

let socketFactory: OperationSocketFactory = openOperationSocket;

/** Installs the constructor of live sockets used by stream operations. */
export function setOperationSocketFactory(factory: OperationSocketFactory): void {
  socketFactory = factory;
}

export interface ApiClientDeps {
  /** Opens stream operations; defaults to the factory installed with `setOperationSocketFactory`. */
  openSocket?: OperationSocketFactory;
}

type ClientFunction<Entry> =
  Entry extends StreamOperation<infer Req, infer Res>
    ? (params?: Req) => OperationSocketHandle<Res>
    : Entry extends RequestOperation<infer Req, infer Res>
      ? (params?: Req) => Promise<Res>
      : never;

export type ApiClient<Table> = {
  readonly [Name in keyof Table as Table[Name] extends OperationEntry ? Name : never]: ClientFunction<Table[Name]>;
};

/** "getCurrentUser" → "/get-current-user". Digits stay attached, hence explicit paths like "/disable-2fa". */
export function operationPath(name: string, entry: Pick<OperationEntry, 'path'>): string {
  return entry.path ?? `/${name.replace(/[A-Z]/g, (letter) => `-${letter.toLowerCase()}`)}`;
}

/** What a call needs to know about its operation. */
interface Route {
  readonly path: string;
  readonly method: string;
  readonly stream: boolean;
  readonly reply: ReplyKind;
}

function routeOfEntry(name: string, entry: OperationEntry): Route {
  const reply = !entry.response ? 'none' : entry.response.type === 'string' ? 'text' : 'msgpack';
  return { path: operationPath(name, entry), method: entry.method ?? 'POST', stream: !!entry.stream, reply };
}

function routeOfIndex(name: string, entry: OperationIndexEntry): Route {
  const spec = typeof entry === 'string' ? { reply: entry } : entry;
  return { path: operationPath(name, spec), method: spec.method ?? 'POST', stream: !!spec.stream, reply: spec.reply };
}

function buildClient(routes: [string, Route][], deps: ApiClientDeps): Record<string, unknown> {
  const client: Record<string, unknown> = {};
  for (const [name, route] of routes) client[name] = (params?: unknown) => call(route, params, deps);
  return Object.freeze(client);
}

export function createApiClient<Table extends object>(table: Table, deps: ApiClientDeps = {}): ApiClient<Table> {
  const routes = Object.entries(table).filter(([, entry]) => isOperationEntry(entry));
  return buildClient(routes.map(([name, entry]) => [name, routeOfEntry(name, entry as OperationEntry)]), deps) as ApiClient<Table>;
}

function call(route: Route, params: unknown, deps: ApiClientDeps): unknown {
  if (params !== null && typeof params === 'object') {
    // Only the top level: nested undefined values are part of the payload.
    const record = params as Record<string, unknown>;
    // Reflect: a frozen object keeps its member (sent as undefined) instead of throwing here.
    for (const key of Object.keys(record)) if (record[key] === undefined) Reflect.deleteProperty(record, key);
  }
  if (route.stream && getPlatformConfig().browser) {
    const url = getWebSocketBaseUrl() + route.path;
    console.log('sockUrl', url);
    return (deps.openSocket ?? socketFactory)(url, params);
  }
  return post(route, params);
}

async function post(route: Route, params: unknown): Promise<unknown> {
  const body = msgpackEncode(params);
  // Read per request, so a sign-in or account switch applies to the next call.
  const session = getSessionId();
  const headers: Record<string, string> = { 'Content-Type': 'application/x-msgpack' };
  if (session) headers.Authorization = `Bearer ${session}`;
  const init: RequestInit = { method: route.method, body, headers };
  if (typeof window !== 'undefined') init.credentials = 'include';

  const response = await getFetchImplementation()(getApiBaseUrl() + route.path, init);
  if (response.status !== 200) console.log('Fetch code:', response.status);
  if (response.status < 200 || response.status > 299) {
    if (response.status === 498) await expireSession();
    throw new ApiError(response.status, await errorMessage(response));
  }
  if (route.reply === 'none') return undefined;
  if (route.reply === 'text') return response.text();
  return msgpackDecode(new Uint8Array(await response.arrayBuffer()));
}

async function errorMessage(response: Response): Promise<string> {
  let text = '';
  try {
    text = await response.text();
  } catch {
    // An unreadable body falls back to the status text like an empty one.
  }
  if (text) return text;
  const statusText = (response as { statusText?: string | null }).statusText;
  return statusText ?? 'Unknown error';
}

async function expireSession(): Promise<void> {
  console.info('Deleting expired token due to 498');
  const config = getPlatformConfig();
  if (config.browser) {
    try {
      await globalThis.fetch('/api/logout', { method: 'POST' });
    } catch {
      // The logout route is best effort; the session is dropped here either way.
    }
  }
  setCookie('sessionId', '', 0);
  config.reload?.();
}

/** The client of the Platform API, built once from the operation index. */
export const apiClient = buildClient(
  Object.entries(operationIndex).map(([name, entry]) => [name, routeOfIndex(name, entry)]),
  {},
) as ApiClient<Operations>;

let tableLoad: Promise<typeof import('./operations.ts')> | undefined;

/**
 * The full operation table (models with their checks, documentation), loaded on first use.
 * Concurrent callers share one load; a failed load is tried again by the next caller.
 */
export function loadOperationTable(): Promise<typeof import('./operations.ts')> {
  tableLoad ??= import('./operations.ts').catch((error: unknown) => {
    tableLoad = undefined;
    throw error;
  });
  return tableLoad;
}

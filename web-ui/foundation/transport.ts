// Process-wide transport settings of the Platform API client: where requests go, how they
// leave, and where the session id is read from. The desktop build swaps them once at start-up.

import { platformSettings } from './settings.ts';

export type FetchImplementation = (input: string, init?: RequestInit) => Promise<Response>;

export interface CookieOptions {
  /** Lifetime in seconds; 0 or absent makes a cookie that ends with the browser session. */
  maxAge?: number;
  path?: string;
}

export interface PlatformConfig {
  /** True in a page: streams use WebSockets and an expired session calls the logout route. */
  browser: boolean;
  cookies: {
    get(name: string): string | null | undefined;
    set(name: string, value: string, options?: CookieOptions): void;
  };
  reload?: () => void;
}

export interface CookieStore {
  get(name: string): string | null | undefined;
  /** `expires` is in days. */
  set(name: string, value: string, options?: { expires?: number }): void | Promise<void>;
}

const inPage = (): boolean => typeof window !== 'undefined' && typeof document !== 'undefined';

// --- Browser cookie defaults ----------------------------------------------------------------

/** The value of cookie `name` in a `document.cookie`-style string, or "" when absent. */
export function readCookie(cookieText: string, name: string): string {
  const pieces = cookieText.split(cookieText.includes(';') ? ';' : '&');
  const prefix = `${name}=`;
  for (const piece of pieces) {
    const trimmed = piece.replace(/^ +/, '');
    if (trimmed.startsWith(prefix)) return trimmed.slice(prefix.length);
  }
  return '';
}

/** The `document.cookie` assignment that stores `name`. */
export function cookieAssignment(
  name: string,
  value: string,
  options: CookieOptions,
  hostname: string,
  webDomain: string,
  now = Date.now(),
): string {
  let text = `${name}=${value}`;
  if (options.maxAge) text += `;expires=${new Date(now + options.maxAge * 1000).toUTCString()}`;
  if (hostname === webDomain || hostname.endsWith(`.${webDomain}`)) text += `;domain=${webDomain}`;
  return `${text};path=${options.path ?? '/'}`;
}

export function browserPlatformConfig(): PlatformConfig {
  return {
    browser: inPage(),
    cookies: {
      get: (name) => (typeof document === 'undefined' ? '' : readCookie(document.cookie, name)),
      set: (name, value, options = {}) => {
        if (typeof document === 'undefined') return;
        document.cookie = cookieAssignment(name, value, options, location.hostname, platformSettings.webDomain);
      },
    },
    reload: () => location.reload(),
  };
}

function defaultCookieStore(): CookieStore {
  return {
    get: (name) => platformConfig.cookies.get(name) || '',
    set: (name, value, options) => setCookie(name, value, options?.expires ?? 0),
  };
}

// --- Settings -------------------------------------------------------------------------------

let apiBaseUrl = '';
let webSocketBaseUrl = '';
let fetchImplementation: FetchImplementation = (input, init) => globalThis.fetch(input, init);
let platformConfig: PlatformConfig = browserPlatformConfig();
let cookieStore: CookieStore = defaultCookieStore();
let sessionOverride: string | undefined;

/** Makes `url` the API base; the WebSocket base follows it (https → wss, http → ws). */
export function setApiBaseUrl(url: string): void {
  apiBaseUrl = url;
  // A plain-http development platform has no TLS on its WebSocket port either.
  webSocketBaseUrl = url.replace(/^https:/, 'wss:').replace(/^http:/, 'ws:');
}
setApiBaseUrl(platformSettings.platformUrl);

export const getApiBaseUrl = (): string => apiBaseUrl;
export const getWebSocketBaseUrl = (): string => webSocketBaseUrl;

export function setFetchImplementation(implementation: FetchImplementation): void {
  fetchImplementation = implementation;
}
export const getFetchImplementation = (): FetchImplementation => fetchImplementation;

export function setPlatformConfig(config: PlatformConfig): void {
  platformConfig = config;
}
export const getPlatformConfig = (): PlatformConfig => platformConfig;

export function setCookieStore(store: CookieStore): void {
  cookieStore = store;
}
export const getCookieStore = (): CookieStore => cookieStore;

/** Sets the session id used instead of the cookie; nothing (or "") clears it. */
export function setSessionOverride(sessionId?: string | null): void {
  sessionOverride = sessionId || undefined;
}

/** The bearer session id, or "" when signed out. */
export function getSessionId(): string {
  if (sessionOverride) return sessionOverride;
  return cookieStore.get('sessionId') || '';
}

/** Stores a cookie through the platform configuration; `days` 0 makes it a session cookie. */
export function setCookie(name: string, value: string, days: number): void {
  platformConfig.cookies.set(name, value, { path: '/', maxAge: days * 86_400 });
}

/** Back to the browser defaults; for tests. */
export function resetTransport(): void {
  setApiBaseUrl(platformSettings.platformUrl);
  fetchImplementation = (input, init) => globalThis.fetch(input, init);
  platformConfig = browserPlatformConfig();
  cookieStore = defaultCookieStore();
  sessionOverride = undefined;
}

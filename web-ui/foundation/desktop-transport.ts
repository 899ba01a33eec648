// The desktop build's transport: requests leave through the host's HTTP plug-in, and the
// session id lives in page memory mirrored into the host's session file, because cookies do
// not work on the app's own scheme.

import { hostBridge, hostSessionCommands } from './host.ts';
import { getNativeAdapter, hasNativeAdapter } from './native-adapter.ts';
import { platformSettings } from './settings.ts';
import {
  setApiBaseUrl,
  setCookieStore,
  setFetchImplementation,
  setPlatformConfig,
  setSessionOverride,
  type CookieStore,
  type FetchImplementation,
  type PlatformConfig,
} from './transport.ts';

let baseFetch: FetchImplementation | undefined;
let rememberedSession = '';

type SessionHost = Pick<ReturnType<typeof getNativeAdapter>, 'getSession' | 'setSession' | 'clearSession'>;

// The installed desktop adapter keeps the session; before one is installed the host's session
// commands are reached through the injected script API directly.
function adapter(): SessionHost | undefined {
  if (hasNativeAdapter()) return getNativeAdapter();
  const bridge = hostBridge();
  return bridge === undefined ? undefined : hostSessionCommands(bridge);
}

async function rememberSession(sessionId: string): Promise<void> {
  rememberedSession = sessionId;
  const native = adapter();
  if (native === undefined) return;
  if (sessionId) {
    await native.setSession(sessionId);
    setSessionOverride(sessionId);
  } else {
    await native.clearSession();
    setSessionOverride(undefined);
  }
}

const desktopCookieStore: CookieStore = {
  get: (name) => (name === 'sessionId' ? rememberedSession : undefined),
  set: (name, value) => (name === 'sessionId' ? rememberSession(value) : undefined),
};

const desktopConfig: PlatformConfig = {
  browser: true,
  cookies: {
    get: (name) => desktopCookieStore.get(name),
    set: (name, value, options = {}) => {
      const expires = options.maxAge ? options.maxAge / 86_400 : undefined;
      // Fire and forget, like a cookie write; a host failure must not break the caller.
      Promise.resolve(desktopCookieStore.set(name, value, expires === undefined ? {} : { expires })).catch(
        (err: unknown) => console.error('Failed to store session:', err),
      );
    },
  },
  reload: () => location.reload(),
};

// Matches the session cookie in a set-cookie header (several cookies arrive comma-joined).
const SESSION_COOKIE = /(?:^|[;,]\s*)sessionId=([^;,\s]+)/;

/** Fetch through the host that also picks up a session the Platform API sets by cookie. */
export const captureSessionFetch: FetchImplementation = async (input, init) => {
  const send = baseFetch ?? ((url: string, options?: RequestInit) => globalThis.fetch(url, options));
  const response = await send(input, init);
  const match = SESSION_COOKIE.exec(response.headers.get('set-cookie') ?? '');
  if (match) {
    const sessionId = match[1];
    rememberedSession = sessionId;
    setSessionOverride(sessionId);
    await adapter()?.setSession(sessionId);
  }
  return response;
};

/**
 * Switches the client to the desktop transport and loads the stored session from the host.
 * Resolves once the session is known (or known to be missing), so the app can mount after it.
 */
export async function initDesktopTransport(hostFetch?: FetchImplementation): Promise<void> {
  baseFetch = hostFetch;
  setApiBaseUrl(platformSettings.platformUrl);
  setFetchImplementation(captureSessionFetch);
  setPlatformConfig(desktopConfig);
  setCookieStore(desktopCookieStore);

  const native = adapter();
  if (native === undefined) return;
  try {
    const sessionId = await native.getSession();
    // Whether there is one, never the id itself.
    console.log('Loaded session from native storage:', Boolean(sessionId));
    if (sessionId) {
      rememberedSession = sessionId;
      setSessionOverride(sessionId);
    }
  } catch (err) {
    console.error('Failed to load session:', err);
  }
}

/** Signs the desktop transport out: forgets the session here and in the host. */
export async function clearStoredSession(): Promise<void> {
  rememberedSession = '';
  setSessionOverride(undefined);
  await adapter()?.clearSession();
}

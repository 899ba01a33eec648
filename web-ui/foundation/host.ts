// Host commands, through the script API the desktop shell injects into every page.

/** The part of `window.__QELT__` the web UI calls directly. */
export interface HostBridge {
  invoke<T = unknown>(command: string, args?: Record<string, unknown>): Promise<T>;
}

declare global {
  interface Window {
    __QELT__?: HostBridge;
  }
}

/** The injected bridge, or undefined outside the desktop app. */
export function hostBridge(): HostBridge | undefined {
  return typeof window === 'undefined' ? undefined : window.__QELT__;
}

/** Runs a host command; rejects with the host's error text. */
export function invokeHost<T = unknown>(command: string, args?: Record<string, unknown>): Promise<T> {
  const bridge = hostBridge();
  if (bridge === undefined) return Promise.reject(new Error(`Host command ${command} needs the desktop app`));
  return bridge.invoke<T>(command, args);
}

/** The host's session store (the account and session files), as the desktop adapter exposes it. */
export function hostSessionCommands(bridge: HostBridge) {
  return {
    getSession: () => bridge.invoke<string | null>('get_session'),
    setSession: async (sessionId: string) => { await bridge.invoke('set_session', { sessionId }); },
    clearSession: async () => { await bridge.invoke('clear_session'); },
  };
}

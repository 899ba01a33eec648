import type { Platform } from './platform.ts';

const APP_ORIGIN = 'app://localhost';

/** Pages that may call us: the desktop app, the configured web origins and our own site. */
export function originAllowed(platform: Platform, origin: string): boolean {
  if (origin === APP_ORIGIN || platform.config.webOrigins.includes(origin)) return true;
  const port = new URL(platform.publicUrl || 'http://127.0.0.1').port;
  return origin === `http://127.0.0.1:${port}` || origin === `http://localhost:${port}`;
}

// Cookie helpers. On the desktop (custom scheme) these are silent no-ops by nature; local
// storage carries every value there.

export function readCookie(name: string): string | null {
  if (typeof document === 'undefined') return null;
  for (const part of document.cookie.split(';')) {
    const [key, ...rest] = part.trim().split('=');
    if (key === name) {
      try {
        return decodeURIComponent(rest.join('='));
      } catch {
        return null;
      }
    }
  }
  return null;
}

export function writeCookie(name: string, value: string, options: { maxAge?: number; expires?: Date; domain?: string } = {}): void {
  if (typeof document === 'undefined') return;
  let cookie = `${name}=${encodeURIComponent(value)}; path=/; SameSite=Lax`;
  if (options.maxAge !== undefined) cookie += `; max-age=${options.maxAge}`;
  if (options.expires) cookie += `; expires=${options.expires.toUTCString()}`;
  if (options.domain) cookie += `; domain=${options.domain}`;
  document.cookie = cookie;
}

export function deleteCookie(name: string, domain?: string): void {
  writeCookie(name, '', { maxAge: 0, domain });
}

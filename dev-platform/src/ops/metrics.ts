import type { Registry } from '../registry.ts';

/** JSON text for a stored usage record: big integers and dates become text. */
function storable(value: unknown): string {
  return JSON.stringify(value ?? null, (_k, v) => (typeof v === 'bigint' ? v.toString() : v));
}

export function register(r: Registry): void {
  r.operation('trackAnalytic', (req: { action: string; component?: string; url?: string; data?: unknown }, caller, platform) => {
    const id = platform.ids.next();
    platform.db.run(
      'INSERT INTO analytics (id, user, action, component, url, data, created) VALUES (?, ?, ?, ?, ?, ?, ?)',
      id, caller.user ?? null, req.action, req.component ?? null, req.url ?? null, storable(req.data), platform.clock.now(),
    );
    return { id };
  });
}

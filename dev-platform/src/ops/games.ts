import { gameRecord } from '../records.ts';
import type { Registry } from '../registry.ts';

export function register(r: Registry): void {
  r.operation('listGames', (req: { internal?: boolean }, _caller, platform) => {
    const rows = req?.internal === undefined
      ? platform.db.all('SELECT * FROM games WHERE public = 1 ORDER BY id')
      : platform.db.all('SELECT * FROM games WHERE public = 1 AND internal = ? ORDER BY id', req.internal ? 1 : 0);
    return { games: rows.map(gameRecord), developers: [], publishers: [] };
  });
}

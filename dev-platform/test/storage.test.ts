import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, describe, expect, it } from 'vitest';
import { operation } from '../src/catalogue.ts';
import { Database, migrate } from '../src/db/database.ts';
import { migrations } from '../src/db/migrations.ts';
import { fromJson } from '../src/dev-routes.ts';
import { IdGenerator, idAt, timeOfId } from '../src/ids.ts';
import { compareVersions } from '../src/updates.ts';
import { post, sessionFor, start } from './helpers.ts';

const dirs: string[] = [];
afterAll(() => dirs.forEach((d) => rmSync(d, { recursive: true, force: true })));

describe('ids', () => {
  it('are time-ordered and unique within one millisecond', () => {
    let now = 1_700_000_000_000;
    const gen = new IdGenerator(() => now);
    const a = gen.next();
    const b = gen.next();
    now += 1;
    const c = gen.next();
    expect(a < b && b < c).toBe(true);
    expect(timeOfId(a)).toBe(1_700_000_000_000);
    expect(timeOfId(c)).toBe(1_700_000_000_001);
    now -= 10; // a clock step back must not reuse ids
    expect(gen.next()).toBeGreaterThan(c);
    expect(idAt(Date.UTC(2030, 0, 1))).toBeLessThan(2n ** 63n);
  });
});

describe('storage', () => {
  it('migrates once and keeps data across restarts', async () => {
    const dir = mkdtempSync(join(tmpdir(), 'dev-platform-'));
    dirs.push(dir);
    const first = await start({ memory: false, dataDir: dir });
    const session = sessionFor(first, 'ann');
    await first.close();

    const db = Database.open({ memory: false, dataDir: dir });
    expect(migrate(db)).toEqual([]);
    db.close();

    const second = await start({ memory: false, dataDir: dir });
    try {
      const me = await post(second.url, '/get-current-user', undefined, session);
      expect((me.value as any).user.username).toBe('ann');
      // A seeded file is not seeded twice.
      expect(Number(second.platform.db.get<{ n: bigint }>("SELECT count(*) AS n FROM users WHERE username = 'ann'")!.n)).toBe(1);
    } finally {
      await second.close();
    }
  });

  it('upgrades a database from before the upload tables, also one that made them on first use', () => {
    const draftsOf = (db: Database) => db.all<{ id: bigint }>('SELECT id FROM post_drafts').map((r) => Number(r.id));
    for (const made of [false, true]) {
      const db = new Database(':memory:');
      migrate(db, migrations.filter((m) => m.version < 8));
      if (made) {
        // What the platform used to create when the first upload came in, holding a draft.
        db.raw.exec(`CREATE TABLE post_drafts (id INTEGER PRIMARY KEY, author INTEGER NOT NULL, body TEXT, group_id INTEGER,
          reply_to INTEGER, echoing INTEGER, attachments TEXT NOT NULL DEFAULT '[]', created INTEGER NOT NULL, expires INTEGER NOT NULL, published INTEGER);
          CREATE TABLE upload_addresses (file INTEGER PRIMARY KEY, token_hash TEXT NOT NULL UNIQUE, kind TEXT NOT NULL, expires INTEGER NOT NULL,
          state TEXT NOT NULL DEFAULT 'open', declared_size INTEGER, received INTEGER NOT NULL DEFAULT 0, error TEXT);
          INSERT INTO post_drafts (id, author, created, expires) VALUES (7, 1, 0, 1);`);
      }
      expect(migrate(db), `tables made before: ${made}`).toContain(8);
      expect(draftsOf(db)).toEqual(made ? [7] : []);
      expect(db.get("SELECT 1 AS x FROM sqlite_master WHERE name = 'upload_addresses'")).toBeDefined();
      db.close();
    }
  });

  it('keeps only hashes of session ids', async () => {
    const running = await start();
    try {
      const session = sessionFor(running, 'bob');
      const stored = running.platform.db.all<{ token_hash: string }>('SELECT token_hash FROM sessions').map((r) => r.token_hash);
      expect(stored).toHaveLength(1);
      expect(stored[0]).not.toBe(session);
    } finally {
      await running.close();
    }
  });
});

describe('development JSON', () => {
  it('turns decimal text into ids and ISO text into dates where the model says so', () => {
    expect(fromJson(operation('listChatMessages').entry.request, { chat: '920452804470898720', limit: 5 })).toEqual({ chat: 920452804470898720n, limit: 5 });
    expect(fromJson(operation('getUsers').entry.request, ['1', 2])).toEqual([1n, 2n]);
    expect(fromJson(operation('getUser').entry.request, 'ann')).toBe('ann');
    expect(fromJson(operation('getUser').entry.request, '716803198156800001')).toBe(716803198156800001n);
  });
});

describe('update versions', () => {
  it.each([
    ['1.10.0', '1.9.9', 1],
    ['1.2.0', '1.2', 0],
    ['v2.0.0', '1.99.0', 1],
    ['1.0.0-beta', '1.0.0', -1],
  ])('%s vs %s', (a, b, want) => {
    expect(compareVersions(a, b)).toBe(want);
  });
});

import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { RunningPlatform } from '../src/app.ts';
import { operation } from '../src/catalogue.ts';
import { coverage, report, servedBy } from '../src/coverage.ts';
import { FEATURE_OPERATIONS } from '../src/feature-operations.ts';
import { post, sessionFor, start } from './helpers.ts';

let p: RunningPlatform;
beforeAll(async () => {
  p = await start();
});
afterAll(() => p.close());

describe('catalogue coverage', () => {
  it('tells served operations from those that answer 501, as the running platform does', async () => {
    const c = coverage(servedBy(p.platform.registry));
    const listed = c.features.flatMap((f) => [...f.served.map((op) => [op, true] as const), ...f.missing.map((op) => [op, false] as const)]);
    for (const [name, served] of listed) {
      const op = operation(name);
      if (op.entry.stream) continue;
      // An empty body fails the request model of most served operations: anything but 501 means it is
      // served. A session each, since one of them is logoutUser.
      const status = (await post(p.url, op.path, undefined, sessionFor(p, 'ann'))).status;
      expect(status === 501, `${name} answered ${status}`).toBe(!served);
    }
  });

  it('counts every catalogue operation once and every feature operation under its feature', () => {
    const c = coverage(new Set(['getCurrentUser', 'listHotPosts', 'listBadges']));
    expect(c.total).toBe(816);
    expect(c.served).toBe(3);
    const feeds = c.features.find((f) => f.name === 'Feeds')!;
    expect(feeds.served).toEqual(['listHotPosts']);
    expect(feeds.missing).toHaveLength(FEATURE_OPERATIONS.Feeds.length - 1);
    // listBadges belongs to no feature of the client.
    expect(c.unused.served).toBe(1);
    expect(report(c)).toMatch(/^catalogue: 3 of 816 operations served, 2 of the \d+ the client's features call/);
  });

  it('refuses a feature table that names an operation the catalogue does not have', () => {
    const table = FEATURE_OPERATIONS as Record<string, readonly string[]>;
    table.Misspelt = ['listHotPost'];
    try {
      expect(() => coverage(new Set())).toThrow('Misspelt lists listHotPost, which is not in the catalogue');
    } finally {
      delete table.Misspelt;
    }
  });
});

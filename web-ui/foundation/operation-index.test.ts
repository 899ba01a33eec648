// The page loads the operation index at start; the full table must stay out of that path.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  apiClient,
  createApiClient,
  loadOperationTable,
  msgpackEncode,
  resetTransport,
  setApiBaseUrl,
  setFetchImplementation,
  setOperationSocketFactory,
  setPlatformConfig,
} from './api-client.ts';
import { operationIndex } from './operation-index.ts';

const table = vi.hoisted(() => ({ evaluated: 0 }));
vi.mock('./operations.ts', async (original) => {
  table.evaluated += 1;
  return original();
});

/** Records what each call sends: the request line, or the socket address for a stream. */
function recordTraffic(reply: () => Response) {
  const seen: string[] = [];
  setApiBaseUrl('https://api.test');
  setPlatformConfig({ browser: true, cookies: { get: () => undefined, set: () => {} } });
  setFetchImplementation(async (url, init) => {
    seen.push(`${init?.method} ${url}`);
    return reply();
  });
  setOperationSocketFactory((url) => {
    seen.push(`socket ${url}`);
    return { listen() {}, on() {}, close() {}, closed: false };
  });
  return seen;
}

beforeEach(() => {
  vi.spyOn(console, 'log').mockImplementation(() => {});
});
afterEach(() => {
  resetTransport();
  vi.restoreAllMocks();
});

describe('the operation index', () => {
  it('serves requests and streams without evaluating the full table, which then loads once on demand', async () => {
    const seen = recordTraffic(() => new Response(msgpackEncode({ id: 1n })));
    await expect(apiClient.getUser(1n)).resolves.toEqual({ id: 1n });
    expect(apiClient.listenForNotifications().closed).toBe(false);
    expect(seen).toEqual(['POST https://api.test/get-user', 'socket wss://api.test/listen-for-notifications']);
    expect(table.evaluated).toBe(0);

    const [first, second] = await Promise.all([loadOperationTable(), loadOperationTable()]);
    expect(first).toBe(second);
    expect(first.operations.attemptOtp.request?.parse({ email: 'a@b.cd', token: 't', code: '123456' })).toEqual({
      tag: 'Err',
      error: 'code: does not match pattern ^[0-9]{7}$',
    });
    expect(table.evaluated).toBe(1);
  });

  it('routes and reads every operation exactly as a client built from the full table', async () => {
    const { operations, operationNames } = await loadOperationTable();
    expect(Object.keys(operationIndex)).toEqual(operationNames);
    // An empty 204 tells the reply kinds apart: nothing, an empty text, or a MessagePack error.
    const seen = recordTraffic(() => new Response(null, { status: 204 }));
    const fromTable = createApiClient(operations) as unknown as Record<string, () => unknown>;
    const fromIndex = apiClient as unknown as Record<string, () => unknown>;
    const outcome = (call: () => unknown) =>
      Promise.resolve(call()).then((v) => `gives ${typeof v}`, (e: unknown) => `fails ${String(e)}`);
    for (const name of operationNames) {
      seen.length = 0;
      const want = await outcome(fromTable[name]);
      const got = await outcome(fromIndex[name]);
      expect([seen[1], got], name).toEqual([seen[0], want]);
    }
  });
});

import { createHash } from 'node:crypto';
import { describe, expect, it } from 'vitest';
import { fetchVerified, integrityOf } from './shipped-media.ts';

const body = new TextEncoder().encode('model bytes');
const digest = createHash('sha256').update(body).digest('hex');
const serve = (status: number, bytes: Uint8Array<ArrayBuffer>) => (async () => new Response(status === 200 ? new Blob([bytes]) : null, { status })) as unknown as typeof fetch;

describe('fetchVerified', () => {
  it('answers the bytes whose digest matches the table', async () => {
    const bytes = await fetchVerified('/m/model.bin', { '/m/model.bin': digest }, serve(200, body));
    expect(new Uint8Array(bytes)).toEqual(body);
  });

  it.each([
    ['a changed file', { '/m/model.bin': digest }, serve(200, new TextEncoder().encode('other bytes')), 'Digest mismatch for /m/model.bin'],
    ['a file the build did not record', {}, serve(200, body), 'No digest recorded for /m/model.bin'],
    ['a missing file', { '/m/model.bin': digest }, serve(404, body), '/m/model.bin answered 404'],
  ])('refuses %s', async (_, table, fetcher, message) => {
    await expect(fetchVerified('/m/model.bin', table, fetcher)).rejects.toThrow(message);
  });
});

it('writes a hex digest in the integrity form of script elements', () => {
  expect(integrityOf(digest)).toBe(`sha256-${createHash('sha256').update(body).digest('base64')}`);
});

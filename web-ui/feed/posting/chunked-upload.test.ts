import { describe, expect, it } from 'vitest';
import { heldBytes, uploadInChunks, type ChunkFetch } from './chunked-upload.ts';
import { CELLS, driftStep, hilbertCell, squaresAt } from './hilbert.ts';

/**
 * A video host in memory that speaks the piece protocol. `drop` makes the next piece fail after
 * the host kept `keep` of its bytes, as a lost connection does.
 */
function host(total: number, held = 0) {
  const state = { held, requests: [] as string[], drop: undefined as number | undefined, down: 0, refuse: undefined as number | undefined };
  const fetch: ChunkFetch = async (_url, init) => {
    const range = (init.headers as Record<string, string>)['Content-Range'];
    state.requests.push(range);
    if (state.down > 0) {
      state.down -= 1;
      throw new TypeError('Network error');
    }
    if (state.refuse) return new Response('Videos may be at most 1 GB', { status: state.refuse });
    const piece = /bytes (\d+)-(\d+)\/(\d+)/.exec(range);
    if (piece) {
      const [first, last] = [Number(piece[1]), Number(piece[2])];
      expect(first).toBe(state.held);
      expect((init.body as Blob).size).toBe(last - first + 1);
      if (state.drop !== undefined) {
        state.held = first + state.drop;
        state.drop = undefined;
        throw new TypeError('Network error');
      }
      state.held = last + 1;
    }
    if (state.held >= total) return new Response('{}', { status: 200 });
    return new Response(null, { status: 308, headers: state.held ? { Range: `bytes=0-${state.held - 1}` } : {} });
  };
  return { state, fetch };
}

const video = (size: number) => new Blob([new Uint8Array(size)]);
const options = (fetch: ChunkFetch, size: number, progress: number[] = []) => ({
  url: 'http://host/upload/video/x', file: video(size), fetch, signal: new AbortController().signal,
  chunkBytes: 1000, retryDelayMs: 1, onProgress: (p: number) => progress.push(Math.round(p)),
});

describe('uploading a video in pieces', () => {
  it('asks how far the host got, then sends the rest piece by piece', async () => {
    const { state, fetch } = host(2500, 1000);
    const progress: number[] = [];
    await uploadInChunks(options(fetch, 2500, progress));
    expect(state.requests).toEqual(['bytes */2500', 'bytes 1000-1999/2500', 'bytes 2000-2499/2500']);
    expect(progress).toEqual([40, 80, 100]);
  });

  it('goes on from the bytes the host kept when the connection drops mid-piece, and waits out an outage', async () => {
    const { state, fetch } = host(2500);
    state.drop = 300;
    const attempt = uploadInChunks(options(fetch, 2500));
    await attempt;
    expect(state.requests).toEqual(['bytes */2500', 'bytes 0-999/2500', 'bytes */2500', 'bytes 300-1299/2500', 'bytes 1300-2299/2500', 'bytes 2300-2499/2500']);

    const down = host(1500);
    down.state.down = 4;
    await uploadInChunks(options(down.fetch, 1500));
    expect(down.state.held).toBe(1500);
  });

  it.each([
    ['a refusal', (s: ReturnType<typeof host>['state']) => (s.refuse = 413), 'Videos may be at most 1 GB', 1],
    ['an outage longer than five tries', (s: ReturnType<typeof host>['state']) => (s.down = 99), 'Network error', 5],
  ])('gives up on %s with its reason', async (_what, arrange, reason, requests) => {
    const { state, fetch } = host(1500);
    arrange(state);
    await expect(uploadInChunks(options(fetch, 1500))).rejects.toThrow(reason);
    expect(state.requests).toHaveLength(requests);
  });

  it('reads the held range of a 308 answer', () => {
    expect([heldBytes('bytes=0-999'), heldBytes(null), heldBytes('nonsense')]).toEqual([1000, 0, 0]);
  });
});

describe('the progress view', () => {
  it('fills all 256 cells once each, every step to a neighbouring cell', () => {
    const cells = Array.from({ length: CELLS }, (_, d) => hilbertCell(d));
    expect(new Set(cells.map(([x, y]) => `${x},${y}`)).size).toBe(CELLS);
    for (let d = 1; d < CELLS; d++) {
      const [[ax, ay], [bx, by]] = [cells[d - 1], cells[d]];
      expect(Math.abs(ax - bx) + Math.abs(ay - by)).toBe(1);
    }
    expect([squaresAt(0), squaresAt(50), squaresAt(100), squaresAt(120)]).toEqual([0, 128, 256, 256]);
  });

  it('lets a square rise, slow down and bounce off a side at 0.8 of its speed', () => {
    const step = driftStep({ x: 1, y: 50, vx: -5, vy: 0 }, 10, 160);
    expect(step.x).toBe(0);
    expect(step.vx).toBeCloseTo(5 * 0.98 * 0.8);
    expect(step.vy).toBeCloseTo(-0.3 * 0.98);
    expect(step.y).toBeLessThan(50);
  });
});

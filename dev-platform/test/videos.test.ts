import { execFileSync } from 'node:child_process';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { RunningPlatform } from '../src/app.ts';
import { DEMO_VIDEOS } from '../src/videos.ts';
import { start } from './helpers.ts';

const hasFfmpeg = (() => {
  try {
    execFileSync('ffmpeg', ['-version'], { stdio: 'ignore' });
    return true;
  } catch {
    return false;
  }
})();

let p: RunningPlatform;
beforeAll(async () => {
  p = await start();
});
afterAll(() => p.close());

describe('/video', () => {
  it('seeds video posts whose files name demo videos', () => {
    const files = p.platform.db.all<{ host_id: string; post: bigint; duration: number }>("SELECT host_id, post, duration FROM files WHERE host = 'video' ORDER BY id");
    // The broken one belongs to the bad-input fixture only.
    expect(files.map((f) => f.host_id).sort()).toEqual(DEMO_VIDEOS.filter((v) => v.missingFrom === undefined).map((v) => v.playbackId).sort());
    for (const file of files) expect(p.platform.db.get('SELECT 1 AS x FROM posts WHERE id = ?', file.post)).toBeDefined();
  });

  // The first run makes the videos (a few seconds each); later runs read them from the cache folder.
  it.skipIf(!hasFfmpeg)('serves each video as an HLS playlist, its segments and a poster', { timeout: 120_000 }, async () => {
    for (const video of DEMO_VIDEOS) {
      const list = await fetch(`${p.url}/video/${video.playbackId}.m3u8`);
      expect(list.status).toBe(200);
      expect(list.headers.get('content-type')).toBe('application/vnd.apple.mpegurl');
      const text = await list.text();
      expect(text.startsWith('#EXTM3U')).toBe(true);
      const segments = text.split('\n').filter((line) => line !== '' && !line.startsWith('#'));
      const seconds = [...text.matchAll(/^#EXTINF:([\d.]+),/gm)].reduce((sum, m) => sum + Number(m[1]), 0);
      expect(seconds).toBeCloseTo(video.seconds, 0);
      expect(segments.length).toBeGreaterThan(1);
      // Segment addresses are relative to the playlist's.
      const segment = await fetch(new URL(segments[0], `${p.url}/video/${video.playbackId}.m3u8`));
      expect(segment.headers.get('content-type')).toBe('video/mp2t');
      expect((await segment.arrayBuffer()).byteLength).toBeGreaterThan(1000);
      if (video.missingFrom !== undefined) {
        // Whole up to the middle, then the segments are gone.
        const at = (n: number) => fetch(new URL(segments[n], `${p.url}/video/${video.playbackId}.m3u8`)).then((r) => r.status);
        expect([await at(video.missingFrom - 1), await at(video.missingFrom), await at(segments.length - 1)]).toEqual([200, 404, 404]);
      }
      const poster = Buffer.from(await (await fetch(`${p.url}/video/${video.playbackId}/thumbnail.jpg`)).arrayBuffer());
      expect([...poster.subarray(0, 2)]).toEqual([0xff, 0xd8]);
    }
  });

  it('refuses anything but a known video and its own files', async () => {
    for (const path of ['/video/nope.m3u8', '/video/demo-life/index.m3u8.bak', '/video/demo-life/..%2f..%2fetc%2fpasswd', '/video/demo-life/seg9999.ts', '/video/demo-life']) {
      expect((await fetch(p.url + path)).status, path).toBe(404);
    }
  });
});

import { afterEach, expect, it, vi } from 'vitest';

// A stand-in for hls.js that lets the test raise its errors.
const instances: FakeHls[] = [];
class FakeHls {
  static Events = { ERROR: 'hlsError' };
  static ErrorTypes = { NETWORK_ERROR: 'networkError', MEDIA_ERROR: 'mediaError' };
  static isSupported = () => true;
  handlers = new Map<string, (event: string, data: { fatal: boolean; type: string; details: string }) => void>();
  destroyed = false;
  recoveries = 0;
  constructor() {
    instances.push(this);
  }
  on(event: string, handler: (event: string, data: { fatal: boolean; type: string; details: string }) => void) {
    this.handlers.set(event, handler);
  }
  loadSource() {}
  attachMedia() {}
  recoverMediaError() {
    this.recoveries += 1;
  }
  destroy() {
    this.destroyed = true;
  }
  fail(type: string, fatal = true) {
    this.handlers.get('hlsError')?.('hlsError', { fatal, type, details: 'fragLoadError' });
  }
}
vi.mock('hls.js', () => ({ default: FakeHls }));

afterEach(() => {
  instances.length = 0;
  vi.restoreAllMocks();
});

it.each([
  // what goes wrong, in order; the failure reported (none: it plays on)
  [['networkError:notFatal'], undefined],
  [['networkError'], 'network'],
  [['mediaError'], undefined],
  [['mediaError', 'mediaError'], 'media'],
])('after %j it reports %s', async (errors, reported) => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
  const { attachHls } = await import('./hls-source.ts');
  const video = document.createElement('video');
  vi.spyOn(video, 'canPlayType').mockReturnValue('');
  const onFailure = vi.fn((_why: string) => {});
  await attachHls(video, 'https://stream.example/x.m3u8', onFailure);
  for (const error of errors) {
    const [type, fatal] = error.split(':');
    instances[0].fail(type, fatal !== 'notFatal');
  }
  expect(onFailure.mock.calls.map(([why]) => why)).toEqual(reported ? [reported] : []);
  expect(instances[0].destroyed).toBe(reported !== undefined);
});

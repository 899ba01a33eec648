import { afterEach, expect, it, vi } from 'vitest';

// A stand-in for hls.js that lets the test raise its errors.
const instances: FakeHls[] = [];
class FakeHls {
  static Events = { ERROR: 'hlsError' };
  static ErrorTypes = { NETWORK_ERROR: 'networkError', MEDIA_ERROR: 'mediaError' };
  static isSupported = () => true;
  handlers = new Map<string, (event: string, data: { fatal: boolean; type: string; details: string; response?: { code: number } }) => void>();
  destroyed = false;
  recoveries = 0;
  constructor() {
    instances.push(this);
  }
  on(event: string, handler: (event: string, data: { fatal: boolean; type: string; details: string; response?: { code: number } }) => void) {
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
  fail(type: string, fatal = true, code?: number) {
    this.handlers.get('hlsError')?.('hlsError', { fatal, type, details: 'fragLoadError', response: code === undefined ? undefined : { code } });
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
  // A server error may pass (hls.js retries); a missing segment does not come back.
  [['networkError:notFatal:503'], undefined],
  [['networkError:notFatal:404'], 'network'],
  [['networkError:notFatal:410'], 'network'],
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
    const [type, fatal, code] = error.split(':');
    instances[0].fail(type, fatal !== 'notFatal', code === undefined ? undefined : Number(code));
  }
  expect(onFailure.mock.calls.map(([why]) => why)).toEqual(reported ? [reported] : []);
  expect(instances[0].destroyed).toBe(reported !== undefined);
});

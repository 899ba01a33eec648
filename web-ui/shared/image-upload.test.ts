import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setOperationSocketFactory } from '../foundation/api-client.ts';
import { resetTransport, setPlatformConfig } from '../foundation/transport.ts';
import { awaitFile, IMAGE_LIMIT, shrinkWith, type ImageLoader } from './image-upload.ts';

const MiB = 1024 * 1024;

/** A loader whose encodings come out at the sizes given, recording every try. */
function loader(width: number, height: number, sizes: (w: number, q: number) => number, tries: [number, number, number][]): ImageLoader {
  return async () => ({
    width,
    height,
    draw: async (w, h, _type, q) => {
      tries.push([w, h, q]);
      return new Blob([new Uint8Array(sizes(w, q))]);
    },
  });
}

const photo = (size: number, type = 'image/jpeg') => {
  const file = new File([new Uint8Array(1)], 'photo.jpg', { type });
  Object.defineProperty(file, 'size', { value: size });
  return file;
};

describe('shrinking an image above 10 MiB', () => {
  it('starts at √(1/(1.5 r)) of the size, then lowers the quality to 0.3, then takes three quarters at 0.8', async () => {
    const tries: [number, number, number][] = [];
    // Only the fifth try (the first smaller size) fits.
    const out = await shrinkWith(photo(25 * MiB), loader(4000, 3000, (w) => (w < 2000 ? MiB : 11 * MiB), tries));
    const w = Math.floor(4000 * Math.sqrt(1 / 3.75));
    const h = Math.floor(3000 * Math.sqrt(1 / 3.75));
    expect(tries).toEqual([
      [w, h, 0.9], [w, h, 0.7], [w, h, 0.5], [w, h, 0.3],
      [Math.floor(w * 0.75), Math.floor(h * 0.75), 0.8],
    ]);
    expect([out.name, out.type, out.size]).toEqual(['photo.jpg', 'image/jpeg', MiB]);
  });

  it.each([
    ['a picture that never fits', loader(4000, 3000, () => 11 * MiB, []), 'Could not resize image to under 10MB after 20 attempts'],
    ['a file that is no picture', async () => Promise.reject(new Error('decode')), 'Failed to load image for resizing'],
  ])('fails for %s with the text the creator logs', async (_what, load, text) => {
    await expect(shrinkWith(photo(12 * MiB), load)).rejects.toThrow(text);
  });

  it('hands back small images and videos untouched', async () => {
    const never: ImageLoader = () => Promise.reject(new Error('not called'));
    for (const file of [photo(IMAGE_LIMIT), photo(50 * MiB, 'video/mp4')]) expect(await shrinkWith(file, never)).toBe(file);
  });
});

describe('waiting for an uploaded file', () => {
  type Hook = (event: Event) => void;
  let socket: { listeners: ((m: unknown) => void)[]; hooks: Hook[]; closed: boolean; closes: number };

  beforeEach(() => {
    vi.spyOn(console, 'log').mockImplementation(() => {});
    setPlatformConfig({ browser: true, cookies: { get: () => undefined, set: () => {} } });
    setOperationSocketFactory(() => {
      socket = { listeners: [], hooks: [], closed: false, closes: 0 };
      return {
        listen: (l: (m: unknown) => void) => socket.listeners.push(l),
        on: (_kind: string, hook: Hook) => socket.hooks.push(hook),
        close: () => (socket.closes += 1),
        get closed() {
          return socket.closed;
        },
      };
    });
  });
  afterEach(() => {
    resetTransport();
    vi.restoreAllMocks();
  });

  const closeWith = (reason: string, forGood: boolean) => {
    socket.closed = forGood;
    for (const hook of socket.hooks) hook({ reason } as unknown as Event);
  };

  it('rides out a dropped connection and resolves with the record once it comes', async () => {
    const waiting = awaitFile(7n, new AbortController().signal);
    closeWith('', false);
    await new Promise((r) => setTimeout(r, 5));
    socket.listeners[0]({ id: 7n, status: 'ready' });
    await expect(waiting).resolves.toEqual({ id: 7n, status: 'ready' });
    expect(socket.closes).toBe(1);
  });

  it('fails with the platform’s reason when the stream is closed for good', async () => {
    const waiting = awaitFile(7n, new AbortController().signal);
    closeWith('The file is not a video', true);
    await expect(waiting).rejects.toThrow('The file is not a video');
  });

  it('stops waiting and closes the stream on cancel', async () => {
    const cancel = new AbortController();
    const waiting = awaitFile(7n, cancel.signal);
    cancel.abort();
    await expect(waiting).rejects.toMatchObject({ name: 'AbortError' });
    expect(socket.closes).toBe(1);
  });
});

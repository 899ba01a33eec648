import { beforeEach, expect, it, vi } from 'vitest';

// Streams as the page hands them out; a sign-out replaces the current one.
const streams = vi.hoisted(() => {
  const make = () => ({
    handlers: [] as ((m: unknown) => void)[],
    unsubscribed: 0,
    subscribeCalls(handler: (m: unknown) => void) {
      this.handlers.push(handler);
      return () => (this.handlers = this.handlers.filter((h) => h !== handler));
    },
    unsubscribeCalls() {
      this.unsubscribed += 1;
    },
  });
  return { make, current: make(), handedOut: 0 };
});
vi.mock('../foundation/social-stream.ts', () => ({
  getSocialStream: () => {
    streams.handedOut += 1;
    return streams.current;
  },
}));

const { callListener } = await import('./install.ts');

beforeEach(() => {
  streams.current = streams.make();
  streams.handedOut = 0;
});

it('gives back only its own call subscription, on the stream it subscribed on', () => {
  const listener = callListener();
  // The shell stops every owner before it starts them: nothing of ours to give back yet.
  listener.stop();
  expect([streams.handedOut, streams.current.unsubscribed]).toEqual([0, 0]);

  listener.start({ id: 1n } as never);
  const first = streams.current;
  expect(first.handlers).toHaveLength(1);
  // Signed out: the page's stream is replaced before (or after) the owners stop.
  streams.current = streams.make();
  listener.stop();
  listener.stop();
  expect([first.unsubscribed, first.handlers.length, streams.current.unsubscribed]).toEqual([1, 0, 0]);
});

import { beforeEach, expect, it, vi } from 'vitest';
import type { TopicMessage } from '../foundation/unified-stream.ts';

// Streams as the page hands them out; a sign-out replaces the current one.
const streams = vi.hoisted(() => {
  const make = () => ({
    handlers: [] as ((m: unknown) => void)[],
    unsubscribed: 0,
    subscribeNotifications(handler: (m: unknown) => void) {
      this.handlers.push(handler);
      return () => (this.handlers = this.handlers.filter((h) => h !== handler));
    },
    unsubscribeNotifications() {
      this.unsubscribed += 1;
    },
  });
  const state = { make, current: make(), handedOut: 0 };
  return state;
});
vi.mock('../foundation/social-stream.ts', () => ({
  getSocialStream: () => {
    streams.handedOut += 1;
    return streams.current;
  },
}));

const { purchaseListener } = await import('./install.ts');
const { shopEvents } = await import('./community-state.svelte.ts');

beforeEach(() => {
  streams.current = streams.make();
  streams.handedOut = 0;
});

it('gives back only its own notification subscription, on the stream it subscribed on', () => {
  const listener = purchaseListener();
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

it('counts a purchase notice only while started', () => {
  const listener = purchaseListener();
  listener.start({ id: 1n } as never);
  const before = shopEvents.purchases;
  const notice = { event: 'notification', data: { href: '/shop' } } as unknown as TopicMessage;
  for (const handler of streams.current.handlers) handler(notice);
  listener.stop();
  for (const handler of streams.current.handlers) handler(notice);
  expect(shopEvents.purchases - before).toBe(1);
});

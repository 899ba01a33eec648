import { afterEach, expect, it, vi } from 'vitest';
import { isToastData, listenForToasts } from './host-events.ts';

const good = { id: 't1', sender_name: 'ann', sender_avatar: null, content: 'hi', chat_id: '42' };

afterEach(() => {
  delete (window as { __QELT__?: unknown }).__QELT__;
  vi.restoreAllMocks();
});

it.each<[string, boolean, unknown]>([
  ['a full card', true, good],
  ['a card with an avatar', true, { ...good, sender_avatar: '/a.png' }],
  ['null', false, null],
  ['a string', false, 'card'],
  ['a numeric chat id', false, { ...good, chat_id: 42 }],
  ['a map as the content', false, { ...good, content: { toString: 1 } }],
  ['a missing sender', false, { ...good, sender_name: undefined }],
  ['an avatar that is not text', false, { ...good, sender_avatar: 7 }],
])('%s is a card: %s', (_, want, payload) => {
  expect(isToastData(payload)).toBe(want);
});

it('passes only well-formed cards on from the host event', async () => {
  let deliver: (event: { payload: unknown }) => void = () => {};
  const listen = vi.fn((_name: string, handler: typeof deliver) => {
    deliver = handler;
    return Promise.resolve(() => {});
  });
  (window as { __QELT__?: unknown }).__QELT__ = { invoke: vi.fn(), event: { listen } };
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  const seen: unknown[] = [];
  await listenForToasts((toast) => seen.push(toast.id));
  deliver({ payload: { ...good, content: null } });
  deliver({ payload: good });
  expect(listen).toHaveBeenCalledWith('new-toast', expect.any(Function));
  expect(seen).toEqual(['t1']);
});

it('collects the toasts sent before it listened, once listening, and passes only cards on', async () => {
  const order: string[] = [];
  const listen = vi.fn(async () => (order.push('listen'), () => {}));
  const invoke = vi.fn(async (command: string) => (order.push(command), [good, { ...good, id: 7 }]));
  (window as { __QELT__?: unknown }).__QELT__ = { invoke, event: { listen } };
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  const seen: unknown[] = [];
  await listenForToasts((toast) => seen.push(toast.id));
  expect(order).toEqual(['listen', 'take_unheard_toasts']);
  expect(seen).toEqual(['t1']);
});

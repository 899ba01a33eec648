import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createDesktopAdapter, createHostFetch, RAW_BODY_FROM, UPDATE_CHECK_DELAY_MS, type DesktopBridge } from './desktop-adapter.ts';
import { getNativeAdapter, hasNativeAdapter } from './native-adapter.ts';

type Handler = (args: Record<string, unknown>) => unknown;

/** A host whose commands answer from a table and that records every call. */
function fakeHost(table: Record<string, Handler>) {
  const calls: [string, Record<string, unknown>, ArrayBuffer?][] = [];
  const invoke = vi.fn(async (command: string, args: Record<string, unknown> = {}, bytes?: ArrayBuffer) => {
    calls.push(bytes ? [command, args, bytes] : [command, args]);
    const handler = table[command];
    // The host rejects with the bare error string, not an Error.
    // eslint-disable-next-line @typescript-eslint/only-throw-error
    if (!handler) throw `unknown command ${command}`;
    return handler(args);
  }) as DesktopBridge['invoke'];
  return { invoke, calls, names: () => calls.map(([name]) => name) };
}

const bytes = (text: string, done: boolean) => [...new TextEncoder().encode(text), done ? 1 : 0];

/** The host's one-trip answer: head JSON behind its length, the body so far, and the done flag. */
function packAnswer(head: object, chunk: number[]): ArrayBuffer {
  const text = new TextEncoder().encode(JSON.stringify(head));
  const out = new Uint8Array(4 + text.length + chunk.length);
  new DataView(out.buffer).setUint32(0, text.length);
  out.set(text, 4);
  out.set(chunk, 4 + text.length);
  return out.buffer;
}

/** A host that answers the one-trip fetch with the first chunk and hands out the rest on reads. */
function httpHost(status: number, chunks: number[][], headers: [string, string][] = []) {
  const queue = chunks.slice();
  return fakeHost({
    'plugin:http|fetch': () => packAnswer({ status, statusText: 'OK', url: 'https://api.test/final', headers, rid: 7 }, queue.shift() ?? [1]),
    'plugin:http|fetch_read_body': () => new Uint8Array(queue.shift() ?? [1]).buffer,
    'plugin:http|fetch_cancel': () => null,
  });
}

describe('host fetch', () => {
  it('sends method, url, merged headers and body bytes, and reads a chunked body up to the done flag', async () => {
    const host = httpHost(200, [bytes('hel', false), bytes('lo', true)], [['content-type', 'text/plain'], ['set-cookie', 'sessionId=abc; Path=/']]);
    const response = await createHostFetch(host.invoke)('https://api.test/op', {
      method: 'POST',
      headers: { 'X-Test': '1' },
      body: new Uint8Array([1, 2, 3]),
    });
    const config = host.calls[0][1].clientConfig as Record<string, unknown>;
    expect(config).toMatchObject({ method: 'POST', url: 'https://api.test/op', data: 'AQID' });
    expect(host.calls[0]).toHaveLength(2);
    expect(config.headers).toContainEqual(['x-test', '1']);
    expect(await response.text()).toBe('hello');
    expect(response.url).toBe('https://api.test/final');
    expect(response.headers.get('set-cookie')).toBe('sessionId=abc; Path=/');
  });

  it.each([
    ['just under the raw size, in the command', RAW_BODY_FROM - 1, false],
    ['from the raw size on, beside the command as raw bytes', RAW_BODY_FROM, true],
  ])('sends a body %s', async (_, size, raw) => {
    const host = httpHost(200, [bytes('', true)]);
    const body = new Uint8Array(size).map((_, i) => i & 255);
    await createHostFetch(host.invoke)('https://api.test/upload', { method: 'PUT', body });
    const [, args, sent] = host.calls[0];
    const data = (args.clientConfig as Record<string, unknown>).data;
    const got = raw ? new Uint8Array(sent ?? new ArrayBuffer(0)) : Uint8Array.from(atob(String(data)), (c) => c.charCodeAt(0));
    expect(raw ? data : sent).toBeFalsy();
    expect(got).toEqual(body);
  });

  it('sends no body for an empty request', async () => {
    const host = httpHost(200, [bytes('', true)]);
    await createHostFetch(host.invoke)('https://api.test/op');
    expect((host.calls[0][1].clientConfig as Record<string, unknown>).data).toBeNull();
    expect(host.calls[0]).toHaveLength(2);
  });

  it.each([101, 103, 204, 205, 304])('gives a %i answer no body and reads nothing', async (status) => {
    const host = httpHost(status, []);
    const response = await createHostFetch(host.invoke)('https://api.test/op');
    expect(response.body).toBeNull();
    expect(host.names()).not.toContain('plugin:http|fetch_read_body');
  });

  it('brings a complete small reply in one command, with nothing left to read or cancel', async () => {
    const host = httpHost(200, [bytes('{"ok":true}', true)]);
    const controller = new AbortController();
    const response = await createHostFetch(host.invoke)('https://api.test/op', { signal: controller.signal });
    expect(await response.json()).toEqual({ ok: true });
    controller.abort();
    expect(host.names()).toEqual(['plugin:http|fetch']);
    expect(host.calls[0][1]).toMatchObject({ send: true });
  });

  it('cancels by its tag a request aborted before the host answered', async () => {
    let refuse: (reason: string) => void = () => {};
    const host = fakeHost({
      'plugin:http|fetch': () => new Promise((_, reject) => (refuse = reject)),
      'plugin:http|fetch_cancel': () => refuse('Request cancelled'),
    });
    const controller = new AbortController();
    const pending = createHostFetch(host.invoke)('https://api.test/slow', { signal: controller.signal });
    await vi.waitFor(() => expect(host.names()).toEqual(['plugin:http|fetch']));
    controller.abort();
    await expect(pending).rejects.toThrow('Request cancelled');
    const tag = host.calls[0][1].cancelTag;
    expect(tag).toEqual(expect.any(String));
    expect(host.calls[1]).toEqual(['plugin:http|fetch_cancel', { cancelTag: tag }]);
  });

  it('fails an already aborted request without reaching the host', async () => {
    const host = httpHost(200, []);
    const controller = new AbortController();
    controller.abort();
    await expect(createHostFetch(host.invoke)('https://api.test/op', { signal: controller.signal })).rejects.toThrow('Request cancelled');
    expect(host.calls).toEqual([]);
  });

  it('cancels the host request when aborted while the body is read', async () => {
    // The first part comes with the head; more is still on its way when the page gives up.
    const host = httpHost(200, [bytes('part', false), bytes('more', false), bytes('rest', true)]);
    const controller = new AbortController();
    const response = await createHostFetch(host.invoke)('https://api.test/op', { signal: controller.signal });
    const reader = response.body!.getReader();
    expect(new TextDecoder().decode((await reader.read()).value)).toBe('part');
    controller.abort();
    await expect(reader.read()).rejects.toThrow('Request cancelled');
    expect(host.names()).toContain('plugin:http|fetch_cancel');
  });
});

describe('onUpdateAvailable', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  const update = { rid: 1, version: '1.2.0', body: '', date: '2026-01-01' };

  it('checks once after the delay and reports the update without empty notes', async () => {
    const host = fakeHost({ 'plugin:updater|check': () => update });
    const seen = vi.fn();
    createDesktopAdapter({ invoke: host.invoke } as DesktopBridge).onUpdateAvailable(seen);
    await vi.advanceTimersByTimeAsync(UPDATE_CHECK_DELAY_MS - 1);
    expect(host.calls).toEqual([]);
    await vi.advanceTimersByTimeAsync(1 + 10 * UPDATE_CHECK_DELAY_MS);
    expect(host.names()).toEqual(['plugin:updater|check']);
    expect(seen).toHaveBeenCalledExactlyOnceWith({ version: '1.2.0', date: '2026-01-01' });
  });

  it('never asks the updater when cancelled before the delay', async () => {
    const host = fakeHost({ 'plugin:updater|check': () => update });
    createDesktopAdapter({ invoke: host.invoke } as DesktopBridge).onUpdateAvailable(vi.fn())();
    await vi.advanceTimersByTimeAsync(2 * UPDATE_CHECK_DELAY_MS);
    expect(host.calls).toEqual([]);
  });

  it('drops the answer when cancelled while the check runs', async () => {
    let answer: (value: unknown) => void = () => {};
    const host = fakeHost({ 'plugin:updater|check': () => new Promise((resolve) => (answer = resolve)) });
    const seen = vi.fn();
    const cancel = createDesktopAdapter({ invoke: host.invoke } as DesktopBridge).onUpdateAvailable(seen);
    await vi.advanceTimersByTimeAsync(UPDATE_CHECK_DELAY_MS);
    cancel();
    answer(update);
    await vi.runAllTimersAsync();
    expect(seen).not.toHaveBeenCalled();
  });

  it('swallows a failing check', async () => {
    const host = fakeHost({});
    const seen = vi.fn();
    createDesktopAdapter({ invoke: host.invoke } as DesktopBridge).onUpdateAvailable(seen);
    await vi.advanceTimersByTimeAsync(UPDATE_CHECK_DELAY_MS);
    expect(seen).not.toHaveBeenCalled();
  });
});

describe('update operations', () => {
  it('checkForUpdate answers nothing on failure; downloadUpdate installs the checked update; installUpdate restarts', async () => {
    expect(await createDesktopAdapter({ invoke: fakeHost({}).invoke } as DesktopBridge).checkForUpdate()).toBeNull();
    const host = fakeHost({
      'plugin:updater|check': () => ({ rid: 4, version: '2.0.0', body: 'Fixes' }),
      'plugin:updater|download_and_install': () => null,
      'plugin:process|restart': () => null,
    });
    const adapter = createDesktopAdapter({ invoke: host.invoke } as DesktopBridge);
    expect(await adapter.checkForUpdate()).toEqual({ version: '2.0.0', notes: 'Fixes' });
    await adapter.downloadUpdate();
    await adapter.installUpdate();
    expect(host.calls.slice(1)).toEqual([
      ['plugin:updater|check', {}],
      ['plugin:updater|download_and_install', { rid: 4 }],
      ['plugin:process|restart', {}],
    ]);
  });

  it('onUpdateDownloaded hands back a harmless unsubscribe and never calls back', () => {
    const seen = vi.fn();
    createDesktopAdapter({ invoke: fakeHost({}).invoke } as DesktopBridge).onUpdateDownloaded(seen)();
    expect(seen).not.toHaveBeenCalled();
  });
});

it('passes host command arguments under their keys and rejects with the host error', async () => {
  const host = fakeHost({ update_tray_badge: () => null, switch_account: () => null, begin_media_capture: () => null, end_media_capture: () => null });
  const adapter = createDesktopAdapter({ invoke: host.invoke } as DesktopBridge);
  await adapter.updateTrayBadge(3, 1);
  expect(await adapter.switchAccount('42')).toBeNull();
  await adapter.beginMediaCapture?.('call');
  await adapter.endMediaCapture?.('call');
  expect(host.calls).toEqual([
    ['update_tray_badge', { unreadMessages: 3, unreadNotifications: 1 }],
    ['switch_account', { userId: '42' }],
    ['begin_media_capture', { reason: 'call' }],
    ['end_media_capture', { reason: 'call' }],
  ]);
  await expect(adapter.getAccounts()).rejects.toBe('unknown command get_accounts');
});

it('drives the host call media with its command names and arguments, and hears its events', async () => {
  const host = fakeHost({
    call_media_status: () => ({ available: true }),
    call_media_join: () => ({}),
    call_media_set_muted: () => ({}),
    call_media_set_volume: () => ({}),
    call_media_select_device: () => ({}),
    call_media_devices: () => ({ inputs: [{ id: 'mic', label: 'Mic' }], outputs: [] }),
    call_media_leave: () => ({}),
  });
  let handler: ((event: { payload: unknown }) => void) | undefined;
  const listen = vi.fn(async (name: string, h: (event: { payload: unknown }) => void) => {
    handler = h;
    return () => {};
  });
  const media = createDesktopAdapter({ invoke: host.invoke, event: { listen } } as unknown as DesktopBridge).callMedia!;
  const events: unknown[] = [];
  await media.onEvent((event) => events.push(event));
  handler?.({ payload: { event: 'speakers', identities: ['1'] } });
  expect(await media.status()).toEqual({ available: true });
  await media.join({ url: 'ws://127.0.0.1:7880', token: 'jwt', muted: true });
  await media.setMuted(false);
  await media.setVolume('2', 0.5);
  await media.selectDevice('audiooutput', 'spk');
  expect(await media.devices()).toEqual({ inputs: [{ id: 'mic', label: 'Mic' }], outputs: [] });
  await media.leave();
  expect(listen).toHaveBeenCalledWith('call-media', expect.any(Function));
  expect(events).toEqual([{ event: 'speakers', identities: ['1'] }]);
  expect(host.calls).toEqual([
    ['call_media_status', {}],
    ['call_media_join', { url: 'ws://127.0.0.1:7880', token: 'jwt', muted: true }],
    ['call_media_set_muted', { muted: false }],
    ['call_media_set_volume', { identity: '2', volume: 0.5 }],
    ['call_media_select_device', { kind: 'audiooutput', id: 'spk' }],
    ['call_media_devices', {}],
    ['call_media_leave', {}],
  ]);
});

it('pops a chat out through the host with its id', async () => {
  const host = fakeHost({ pop_out_chat: () => null });
  await createDesktopAdapter({ invoke: host.invoke } as DesktopBridge).popOutChat?.('42');
  expect(host.calls).toEqual([['pop_out_chat', { chatId: '42' }]]);
});

it('getNativeAdapter before installation names the missing call', () => {
  expect(hasNativeAdapter()).toBe(false);
  expect(() => getNativeAdapter()).toThrow('NativeAdapter not initialized. Call setNativeAdapter() first.');
});

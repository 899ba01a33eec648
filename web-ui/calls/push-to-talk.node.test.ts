import { describe, expect, it, vi } from 'vitest';
import { GlobalPttShortcut, globalAccelerator, hotkeyLabel, PushToTalk, readPttFlag, strokeOf, type HostEvents } from './push-to-talk.ts';

describe('global accelerator', () => {
  it.each([
    ['Space', undefined],
    ['M', undefined],
    ['Shift+M', undefined],
    ['Ctrl+Shift+M', 'control+shift+KeyM'],
    ['Ctrl+Shift+Space', 'control+shift+Space'],
    ['F13', 'F13'],
    ['Meta+Alt+`', 'super+alt+Backquote'],
    ['Alt+5', 'alt+Digit5'],
    ['F100', undefined],
  ])('%s → %s', (chord, want) => {
    const stroke = strokeOf(chord);
    expect(stroke && globalAccelerator(stroke)).toBe(want);
  });

  it('names the space bar in capitals and other keys as bound', () => {
    expect([hotkeyLabel('Space'), hotkeyLabel('Ctrl+Shift+Space'), hotkeyLabel(undefined)]).toEqual(['SPACE', 'Ctrl+Shift+Space', '—']);
  });
});

describe('PushToTalk', () => {
  function setUp(enabled = true) {
    const mic = vi.fn();
    const storage = new Map<string, string>();
    const store = { getItem: (k: string) => storage.get(k) ?? null, setItem: (k: string, v: string) => void storage.set(k, v) };
    return { ptt: new PushToTalk({ enabled, mic, storage: store }), mic, storage, store };
  }

  it('opens the microphone once for a held key and closes it on release', () => {
    const { ptt, mic } = setUp();
    ptt.press();
    ptt.press();
    ptt.release();
    ptt.release();
    expect(mic.mock.calls).toEqual([[true], [false]]);
  });

  it('does nothing while off, and arms (closes the microphone) once per connection', () => {
    const { ptt, mic } = setUp(false);
    ptt.press();
    ptt.arm(true);
    expect(mic).not.toHaveBeenCalled();
    ptt.toggle();
    mic.mockClear();
    ptt.arm(false);
    ptt.arm(true);
    ptt.arm(true);
    expect(mic.mock.calls).toEqual([[false]]);
  });

  it('stores the flag as "1"/"0" and reads anything else as off', () => {
    const { ptt, storage, store } = setUp(false);
    ptt.toggle();
    expect(storage.get('qelt:callPttEnabled')).toBe('1');
    expect(readPttFlag(store)).toBe(true);
    ptt.toggle();
    expect(storage.get('qelt:callPttEnabled')).toBe('0');
    expect(readPttFlag({ getItem: () => 'yes', setItem: () => {} })).toBe(false);
    expect(readPttFlag({ getItem: () => { throw new Error('denied'); }, setItem: () => {} })).toBe(false);
  });

  it('releases when the window loses focus, unless the global shortcut holds the key', () => {
    const { ptt, mic } = setUp();
    ptt.press();
    ptt.windowBlurred();
    expect(ptt.transmitting).toBe(false);
    ptt.globalActive = true;
    ptt.press();
    ptt.windowBlurred();
    expect(ptt.transmitting).toBe(true);
    expect(mic.mock.calls).toEqual([[true], [false], [true]]);
  });
});

describe('GlobalPttShortcut', () => {
  function fakeHost(fail?: string) {
    const listeners = new Map<string, () => void>();
    const commands: unknown[][] = [];
    let release: (() => void) | undefined;
    const host: HostEvents & { gate?: Promise<void> } = {
      listen: async (event, handler) => {
        listeners.set(event, handler);
        return () => listeners.delete(event);
      },
      invoke: async (command, args) => {
        commands.push(args ? [command, args] : [command]);
        if (command === 'set_ptt_shortcut' && host.gate) await host.gate;
        if (fail && command === 'set_ptt_shortcut') throw new Error(fail);
        return null;
      },
    };
    return { host, listeners, commands, hold: () => {
      host.gate = new Promise((r) => (release = r));
    }, let: () => release?.() };
  }

  it('registers the accelerator, delivers presses, and clears on dispose', async () => {
    const { host, listeners, commands } = fakeHost();
    const press = vi.fn();
    const shortcut = new GlobalPttShortcut(host);
    expect(await shortcut.register('control+shift+KeyM', press, vi.fn())).toBe(true);
    listeners.get('ptt-down')?.();
    expect(press).toHaveBeenCalledTimes(1);
    await shortcut.dispose();
    expect(commands).toEqual([['set_ptt_shortcut', { accelerator: 'control+shift+KeyM' }], ['clear_ptt_shortcut']]);
    expect(listeners.size).toBe(0);
  });

  it('logs a refused registration and stops listening', async () => {
    const { host, listeners } = fakeHost('already taken');
    const log = vi.fn();
    expect(await new GlobalPttShortcut(host, log).register('control+shift+KeyL', vi.fn(), vi.fn())).toBe(false);
    expect(log).toHaveBeenCalledWith('Failed to register global PTT shortcut:', expect.any(Error));
    expect(listeners.size).toBe(0);
  });

  it('undoes a registration that completes after it was disposed', async () => {
    const fake = fakeHost();
    fake.hold();
    const shortcut = new GlobalPttShortcut(fake.host);
    const registering = shortcut.register('F13', vi.fn(), vi.fn());
    await new Promise((r) => setTimeout(r, 0));
    await shortcut.dispose();
    fake.let();
    expect(await registering).toBe(false);
    expect(fake.commands.at(-1)).toEqual(['clear_ptt_shortcut']);
    expect(fake.listeners.size).toBe(0);
  });
});

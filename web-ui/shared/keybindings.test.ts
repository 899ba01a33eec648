import { describe, expect, it, vi } from 'vitest';
import { KEYBIND_OVERRIDES_KEY, KeyBindingRegistry, chordOf, type KeyEventLike } from './keybindings.ts';

function memoryStorage(initial: Record<string, string> = {}) {
  const data = new Map(Object.entries(initial));
  return { getItem: (k: string) => data.get(k) ?? null, setItem: (k: string, v: string) => void data.set(k, v), removeItem: (k: string) => void data.delete(k), data };
}

const key = (k: string, extra: Partial<KeyEventLike> = {}): KeyEventLike => ({ type: 'keydown', key: k, ...extra });

describe('chords', () => {
  it.each([[key('j'), 'J'], [key('M', { ctrlKey: true, shiftKey: true }), 'Ctrl+Shift+M'], [key(' '), 'Space'], [key('/', { ctrlKey: true }), 'Ctrl+/'], [key('?', { shiftKey: true }), '?'], [key('Shift', { shiftKey: true }), '']])(
    '%o is %s', (event, chord) => expect(chordOf(event)).toBe(chord));
});

describe('registry', () => {
  it('prefers overrides, then defaults, then nothing; bad stored JSON is ignored', () => {
    const stored = new KeyBindingRegistry(() => memoryStorage({ [KEYBIND_OVERRIDES_KEY]: JSON.stringify({ 'feed.next': { chords: ['N'] } }) }));
    expect(stored.chordsFor('feed.next')).toEqual(['N']);
    expect(stored.chordsFor('feed.prev')).toEqual(['K']);
    expect(stored.chordsFor('no.such')).toEqual([]);
    expect(stored.chordsFor('toString')).toEqual([]);
    expect(new KeyBindingRegistry(() => memoryStorage({ [KEYBIND_OVERRIDES_KEY]: '{oops' })).chordsFor('feed.next')).toEqual(['J']);
  });

  it('stores rebinding under the overrides key and forgets it on reset', () => {
    const storage = memoryStorage();
    const registry = new KeyBindingRegistry(() => storage);
    registry.setOverride('media.mute', ['shift+m']);
    expect(JSON.parse(storage.data.get(KEYBIND_OVERRIDES_KEY)!)).toEqual({ 'media.mute': { chords: ['Shift+M'] } });
    expect(new KeyBindingRegistry(() => storage).chordsFor('media.mute')).toEqual(['Shift+M']);
    registry.setOverride('media.mute', null);
    expect(registry.chordsFor('media.mute')).toEqual(['M']);
  });

  it('dispatches to the most recent scope on the stack first', () => {
    const registry = new KeyBindingRegistry(() => memoryStorage());
    const feedNext = vi.fn();
    const seekBack = vi.fn();
    registry.registerKeyAction('feed.next', feedNext);
    registry.registerKeyAction('media.seekBack', seekBack);
    expect(registry.dispatch(key('j'))).toBe(false); // neither scope is on the stack
    registry.pushScope('feed');
    registry.dispatch(key('j'));
    registry.pushScope('media');
    registry.dispatch(key('j'));
    registry.popScope('media');
    registry.dispatch(key('j'));
    expect(feedNext).toHaveBeenCalledTimes(2);
    expect(seekBack).toHaveBeenCalledTimes(1);
  });

  it('skips actions while typing unless they belong to the field; honours enabled and removal', () => {
    const registry = new KeyBindingRegistry(() => memoryStorage());
    registry.pushScope('feed');
    registry.pushScope('chat');
    const like = vi.fn();
    const editLast = vi.fn();
    const off = vi.fn();
    registry.registerKeyAction('feed.like', like);
    registry.registerKeyAction('chat.editLast', editLast);
    registry.registerKeyAction('feed.author', off, { enabled: false });
    const input = { tagName: 'INPUT', type: 'text' };
    registry.dispatch(key('l', { target: input }));
    registry.dispatch(key('ArrowUp', { target: { tagName: 'TEXTAREA' } }));
    registry.dispatch(key('u'));
    expect(like).not.toHaveBeenCalled();
    expect(editLast).toHaveBeenCalledOnce();
    expect(off).not.toHaveBeenCalled();
    const remove = registry.registerKeyAction('feed.author', off);
    remove();
    registry.dispatch(key('u'));
    expect(off).not.toHaveBeenCalled();
  });

  it('leaves Enter and Space to a focused button or link, and takes them elsewhere', () => {
    const registry = new KeyBindingRegistry(() => memoryStorage());
    registry.pushScope('feed');
    const open = vi.fn();
    registry.registerKeyAction('feed.open', open);
    const preventDefault = vi.fn();
    for (const target of [{ tagName: 'BUTTON' }, { tagName: 'A' }, { tagName: 'DIV', getAttribute: () => 'button' }]) {
      expect(registry.dispatch(key('Enter', { target, preventDefault }))).toBe(false);
    }
    expect([open, preventDefault].map((fn) => fn.mock.calls.length)).toEqual([0, 0]);
    expect(registry.dispatch(key('Enter', { target: { tagName: 'DIV', getAttribute: () => null } }))).toBe(true);
    expect(registry.dispatch(key('o', { target: { tagName: 'BUTTON' } }))).toBe(true);
    expect(open).toHaveBeenCalledTimes(2);
  });
});

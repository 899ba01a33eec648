import { expect, it } from 'vitest';
import { KEY_ACTIONS } from '../shared/keybindings.ts';
import { chordKeys, conflictsFor, keyCap } from './shortcut-keys.ts';

it.each([
  ['Ctrl+Shift+M', ['Ctrl', 'Shift', 'M']],
  ['ArrowUp', ['ArrowUp']],
  ['Ctrl++', ['Ctrl', '+']],
  ['Ctrl+/', ['Ctrl', '/']],
])('%s has the keys %j', (chord, keys) => expect(chordKeys(chord)).toEqual(keys));

it.each([
  ['ArrowUp', { text: '↑', phrase: 'keyNameArrowUp' }],
  ['Ctrl', { text: '', phrase: 'keyNameCtrl' }],
  ['Space', { text: '', phrase: 'keyNameSpace' }],
  ['M', { text: 'M' }],
  ['/', { text: '/' }],
])('%s shows as %j', (key, cap) => expect(keyCap(key)).toEqual(cap));

it.each([
  ['a key another action of the same scope has', 'feed.like', 'J', ['feed.next']],
  ['a key used only in another scope', 'feed.like', 'M', []],
  ['a key of an action that works everywhere', 'media.mute', 'Ctrl+/', ['shell.shortcutHelp']],
  ['an everywhere action against every scope', 'shell.shortcutHelp', 'K', ['feed.prev', 'media.playPause']],
  ['its own key', 'feed.next', 'J', []],
])('finds %s', (_, action, chord, want) => {
  const actions = Object.entries(KEY_ACTIONS);
  expect(conflictsFor(action, chord, actions, (name) => KEY_ACTIONS[name].chords)).toEqual(want);
});

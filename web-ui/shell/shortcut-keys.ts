// How the shortcut editor and help show chords: each key as its own key cap, arrows as arrows,
// named keys in the user's language, and which other action already uses a chord.
import type { ActionInfo } from '../shared/keybindings.ts';

/** One key of a chord: what the key cap shows, and the phrase key of its spoken name when it differs. */
export interface KeyCap {
  text: string;
  /** Phrase key of the key's name (shown for named keys, read out for arrows). */
  phrase?: string;
}

const GLYPHS: Record<string, string> = { ArrowUp: '↑', ArrowDown: '↓', ArrowLeft: '←', ArrowRight: '→' };
const NAMED = new Set(['Ctrl', 'Alt', 'Shift', 'Meta', 'Space', 'Enter', 'Escape', 'Tab', 'Backspace', 'Delete', 'Home', 'End', 'PageUp', 'PageDown', ...Object.keys(GLYPHS)]);

/** The keys of a chord in order: "Ctrl+Shift+M" → Ctrl, Shift, M; "Ctrl++" ends in "+". */
export function chordKeys(chord: string): string[] {
  const keys = chord.split('+').filter(Boolean);
  if (chord.endsWith('++') || chord === '+') keys.push('+');
  return keys;
}

export function keyCap(key: string): KeyCap {
  if (!NAMED.has(key)) return { text: key };
  return { text: GLYPHS[key] ?? '', phrase: `keyName${key}` };
}

/** Two actions clash when both can be live at once: the same scope, or one of them everywhere. */
function clash(a: ActionInfo, b: ActionInfo): boolean {
  return a.scope === b.scope || a.scope === 'global' || b.scope === 'global';
}

/** The other actions that already answer `chord` wherever `action` is live. */
export function conflictsFor(
  action: string,
  chord: string,
  actions: ReadonlyArray<[string, ActionInfo]>,
  chordsFor: (action: string) => readonly string[],
): string[] {
  const own = actions.find(([name]) => name === action)?.[1];
  if (!own) return [];
  return actions.filter(([name, info]) => name !== action && clash(own, info) && chordsFor(name).includes(chord)).map(([name]) => name);
}

// Scoped keyboard actions. Views register handlers under an action name; the dispatcher
// matches each key event against the chords of actions whose scope is on the stack, the most
// recently pushed scope first, so a focused player's keys win over the feed's.

export const KEYBIND_OVERRIDES_KEY = 'qelt:keybindOverrides:v1';

export interface KeyEventLike {
  type: string;
  key: string;
  ctrlKey?: boolean;
  altKey?: boolean;
  shiftKey?: boolean;
  metaKey?: boolean;
  repeat?: boolean;
  target?: unknown;
  preventDefault?: () => void;
}

export type KeyHandler = (event: KeyEventLike) => void;

export interface ActionInfo {
  scope: string;
  chords: readonly string[];
  /** Fires while the focus is in a text field (the action is meant for the field). */
  inFields?: boolean;
  /** Phrase key of the action's description in the shortcut help and settings. */
  phrase: string;
}

// Defaults follow what people know: j/k/l and the arrows from video players, Up to edit the
// last message and Escape to mark read from Element and Discord, Ctrl+Shift+M to mute from
// Discord, Ctrl+/ for the shortcut list.
export const KEY_ACTIONS: Readonly<Record<string, ActionInfo>> = {
  'shell.shortcutHelp': { scope: 'global', chords: ['Ctrl+/'], inFields: true, phrase: 'keyShellShortcutHelp' },
  'feed.next': { scope: 'feed', chords: ['J'], phrase: 'keyFeedNext' },
  'feed.prev': { scope: 'feed', chords: ['K'], phrase: 'keyFeedPrev' },
  'feed.open': { scope: 'feed', chords: ['Enter', 'O'], phrase: 'keyFeedOpen' },
  'feed.like': { scope: 'feed', chords: ['L'], phrase: 'keyFeedLike' },
  'feed.repost': { scope: 'feed', chords: ['Shift+R'], phrase: 'keyFeedRepost' },
  'feed.author': { scope: 'feed', chords: ['U'], phrase: 'keyFeedAuthor' },
  'chat.markRead': { scope: 'chat', chords: ['Escape'], inFields: true, phrase: 'keyChatMarkRead' },
  'chat.editLast': { scope: 'chat', chords: ['ArrowUp'], inFields: true, phrase: 'keyChatEditLast' },
  // A bare key cannot be grabbed system-wide without taking it from every other application, so
  // push-to-talk defaults to a combination the host can hold while the window is in the background.
  'call.ptt': { scope: 'call', chords: ['Ctrl+Shift+Space'], inFields: true, phrase: 'keyCallPtt' },
  'call.toggleMute': { scope: 'call', chords: ['Ctrl+Shift+M'], inFields: true, phrase: 'keyCallToggleMute' },
  'call.toggleCamera': { scope: 'call', chords: ['Ctrl+Shift+O'], inFields: true, phrase: 'keyCallToggleCamera' },
  'call.leave': { scope: 'call', chords: ['Ctrl+Shift+H'], inFields: true, phrase: 'keyCallLeave' },
  'media.playPause': { scope: 'media', chords: ['K', 'Space'], phrase: 'keyMediaPlayPause' },
  'media.mute': { scope: 'media', chords: ['M'], phrase: 'keyMediaMute' },
  'media.fullscreen': { scope: 'media', chords: ['F'], phrase: 'keyMediaFullscreen' },
  'media.seekBack': { scope: 'media', chords: ['ArrowLeft', 'J'], phrase: 'keyMediaSeekBack' },
  'media.seekForward': { scope: 'media', chords: ['ArrowRight', 'L'], phrase: 'keyMediaSeekForward' },
  'media.volumeUp': { scope: 'media', chords: ['ArrowUp'], phrase: 'keyMediaVolumeUp' },
  'media.volumeDown': { scope: 'media', chords: ['ArrowDown'], phrase: 'keyMediaVolumeDown' },
};

const MODIFIERS = ['Ctrl', 'Alt', 'Shift', 'Meta'] as const;

function keyName(key: string): string {
  if (key === ' ' || key === 'Spacebar') return 'Space';
  if (key === 'Esc') return 'Escape';
  return key.length === 1 ? key.toUpperCase() : key;
}

/** The chord an event presses, e.g. "Ctrl+Shift+M"; modifier keys alone give "". */
export function chordOf(event: KeyEventLike): string {
  if (['Control', 'Alt', 'Shift', 'Meta'].includes(event.key)) return '';
  const held = [event.ctrlKey, event.altKey, event.shiftKey, event.metaKey];
  const parts = MODIFIERS.filter((_, i) => held[i]);
  // Shifted punctuation ("?" for Shift+/) already names itself; only letters and named keys keep Shift.
  const name = keyName(event.key);
  const keepShift = name.length > 1 || /[A-Z0-9]/.test(name);
  return [...parts.filter((m) => m !== 'Shift' || keepShift), name].join('+');
}

/** Writes a chord in the fixed modifier order so stored overrides compare equal. */
export function normaliseChord(chord: string): string {
  const parts = chord.split('+').map((p) => p.trim()).filter(Boolean);
  if (chord.endsWith('++')) parts.push('+');
  const key = parts.pop() ?? '';
  const mods = MODIFIERS.filter((m) => parts.some((p) => p.toLowerCase() === m.toLowerCase() || (m === 'Ctrl' && p.toLowerCase() === 'control')));
  return [...mods, keyName(key)].join('+');
}

function isTextField(target: unknown): boolean {
  if (typeof target !== 'object' || target === null) return false;
  const el = target as { tagName?: string; isContentEditable?: boolean; type?: string };
  if (el.isContentEditable) return true;
  const tag = el.tagName?.toUpperCase();
  if (tag === 'TEXTAREA' || tag === 'SELECT') return true;
  if (tag !== 'INPUT') return false;
  return !['checkbox', 'radio', 'button', 'submit', 'range', 'color', 'file'].includes(el.type ?? 'text');
}

/** A focused control that Enter or Space activates (a button, a link, a checkbox, a tab…). */
function isActivatable(target: unknown): boolean {
  if (typeof target !== 'object' || target === null) return false;
  const el = target as { tagName?: string; type?: string; getAttribute?: (name: string) => string | null };
  const tag = el.tagName?.toUpperCase();
  if (tag === 'BUTTON' || tag === 'A' || tag === 'SUMMARY') return true;
  if (tag === 'INPUT' && ['checkbox', 'radio', 'button', 'submit'].includes(el.type ?? '')) return true;
  const role = el.getAttribute?.('role') ?? '';
  return ['button', 'link', 'tab', 'menuitem', 'checkbox', 'radio', 'switch', 'option'].includes(role);
}

export interface StorageLike {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
  removeItem(key: string): void;
}

export class KeyBindingRegistry {
  #scopes: string[] = ['global'];
  #handlers = new Map<string, Set<KeyHandler>>();
  // A Map, so stored names such as "__proto__" or "toString" are plain keys.
  #overrides: Map<string, { chords: string[] }> | undefined;
  #storage: () => StorageLike | undefined;
  #actions: Record<string, ActionInfo>;

  constructor(storage: () => StorageLike | undefined = defaultStorage, actions: Record<string, ActionInfo> = { ...KEY_ACTIONS }) {
    this.#storage = storage;
    this.#actions = actions;
  }

  get scopes(): readonly string[] {
    return this.#scopes;
  }

  pushScope(scope: string): void {
    this.#scopes.push(scope);
  }

  popScope(scope: string): void {
    const at = this.#scopes.lastIndexOf(scope);
    if (at >= 0) this.#scopes.splice(at, 1);
  }

  registerKeyAction(action: string, handler: KeyHandler, options: { scope?: string; enabled?: boolean } = {}): () => void {
    if (options.enabled === false) return () => {};
    if (options.scope !== undefined && this.#actions[action] === undefined) {
      this.#actions[action] = { scope: options.scope, chords: [], phrase: action };
    }
    let set = this.#handlers.get(action);
    if (!set) this.#handlers.set(action, (set = new Set()));
    set.add(handler);
    return () => void this.#handlers.get(action)?.delete(handler);
  }

  #readOverrides(): Map<string, { chords: string[] }> {
    if (this.#overrides) return this.#overrides;
    this.#overrides = new Map();
    try {
      const raw = this.#storage()?.getItem(KEYBIND_OVERRIDES_KEY);
      const parsed: unknown = raw ? JSON.parse(raw) : {};
      if (parsed && typeof parsed === 'object') {
        for (const [name, value] of Object.entries(parsed as Record<string, unknown>)) {
          const chords = (value as { chords?: unknown })?.chords;
          if (Array.isArray(chords) && chords.every((c) => typeof c === 'string')) this.#overrides.set(name, { chords });
        }
      }
    } catch {
      // A hand-edited or truncated value must not take the keyboard away.
    }
    return this.#overrides;
  }

  chordsFor(action: string): string[] {
    const override = this.#readOverrides().get(action);
    if (override) return [...override.chords];
    return [...(this.#actions[action]?.chords ?? [])];
  }

  /** Stores the user's chords for an action; null returns it to the defaults. */
  setOverride(action: string, chords: string[] | null): void {
    const overrides = this.#readOverrides();
    if (chords === null) overrides.delete(action);
    else overrides.set(action, { chords: chords.map(normaliseChord) });
    try {
      this.#storage()?.setItem(KEYBIND_OVERRIDES_KEY, JSON.stringify(Object.fromEntries(overrides)));
    } catch {
      // Storage full or off: the change still holds for this page.
    }
  }

  actions(): Array<[string, ActionInfo]> {
    return Object.entries(this.#actions);
  }

  /** Calls the handlers of the first matching action; true when one ran. */
  dispatch(event: KeyEventLike): boolean {
    const chord = chordOf(event);
    if (!chord) return false;
    const inField = isTextField(event.target);
    // Enter and Space belong to the focused button or link: a view's shortcut must not swallow them.
    if ((chord === 'Enter' || chord === 'Space') && isActivatable(event.target)) return false;
    const seen = new Set<string>();
    for (let i = this.#scopes.length - 1; i >= 0; i--) {
      const scope = this.#scopes[i];
      if (seen.has(scope)) continue;
      seen.add(scope);
      for (const [name, info] of Object.entries(this.#actions)) {
        if (info.scope !== scope) continue;
        const handlers = this.#handlers.get(name);
        if (!handlers || handlers.size === 0) continue;
        if (inField && !info.inFields) continue;
        if (!this.chordsFor(name).some((c) => normaliseChord(c) === chord)) continue;
        for (const handler of [...handlers]) handler(event);
        event.preventDefault?.();
        return true;
      }
    }
    return false;
  }
}

function defaultStorage(): StorageLike | undefined {
  return typeof localStorage === 'undefined' ? undefined : localStorage;
}

/** The page's registry, shared by the feed, chat, call and media views. */
export const keyBindings = new KeyBindingRegistry();
export const pushScope = (scope: string) => keyBindings.pushScope(scope);
export const popScope = (scope: string) => keyBindings.popScope(scope);
export const registerKeyAction = (action: string, handler: KeyHandler, options?: { scope?: string; enabled?: boolean }) =>
  keyBindings.registerKeyAction(action, handler, options);
export const chordsFor = (action: string) => keyBindings.chordsFor(action);

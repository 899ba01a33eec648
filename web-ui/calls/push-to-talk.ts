// Push-to-talk: the flag the user keeps, the hold-to-talk state machine, and the host's global
// shortcut for the bound key.

export const PTT_STORAGE_KEY = 'qelt:callPttEnabled';

export interface Stroke {
  code: string;
  ctrl: boolean;
  meta: boolean;
  alt: boolean;
  shift: boolean;
}

const PUNCTUATION_CODES: Record<string, string> = {
  '`': 'Backquote', '-': 'Minus', '=': 'Equal', '[': 'BracketLeft', ']': 'BracketRight', '\\': 'Backslash',
  ';': 'Semicolon', "'": 'Quote', ',': 'Comma', '.': 'Period', '/': 'Slash',
};

/** The stroke of a registry chord such as "Ctrl+Shift+Space"; undefined for an empty chord. */
export function strokeOf(chord: string): Stroke | undefined {
  const parts = chord.split('+');
  if (chord.endsWith('++')) parts.splice(-2, 2, '+');
  const key = parts.pop()?.trim();
  if (!key) return undefined;
  const mods = new Set(parts.map((p) => p.trim().toLowerCase()));
  let code = key;
  if (/^[a-z]$/i.test(key)) code = `Key${key.toUpperCase()}`;
  else if (/^[0-9]$/.test(key)) code = `Digit${key}`;
  else if (PUNCTUATION_CODES[key]) code = PUNCTUATION_CODES[key];
  return {
    code,
    ctrl: mods.has('ctrl') || mods.has('control'),
    meta: mods.has('meta') || mods.has('super'),
    alt: mods.has('alt'),
    shift: mods.has('shift'),
  };
}

/**
 * The host accelerator for a stroke, or undefined when the stroke may not be grabbed system-wide:
 * a bare key would stop working in every other application while the call lasts.
 */
export function globalAccelerator(stroke: Stroke): string | undefined {
  if (!stroke.ctrl && !stroke.alt && !stroke.meta && !/^F\d{1,2}$/.test(stroke.code)) return undefined;
  const mods = [stroke.ctrl && 'control', stroke.meta && 'super', stroke.alt && 'alt', stroke.shift && 'shift'].filter(Boolean);
  return [...mods, stroke.code].join('+');
}

/** The key's name in the controls: "SPACE" for the space bar, the chord as written otherwise. */
export function hotkeyLabel(chord: string | undefined): string {
  if (!chord) return '—';
  return chord === 'Space' ? 'SPACE' : chord;
}

interface FlagStorage {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
}

export function readPttFlag(storage: FlagStorage | undefined): boolean {
  try {
    return storage?.getItem(PTT_STORAGE_KEY) === '1';
  } catch {
    return false;
  }
}

export function writePttFlag(storage: FlagStorage | undefined, on: boolean): void {
  try {
    storage?.setItem(PTT_STORAGE_KEY, on ? '1' : '0');
  } catch {
    // Storage off or full: the choice holds for this call.
  }
}

export interface PttSnapshot {
  enabled: boolean;
  transmitting: boolean;
  armed: boolean;
}

/**
 * Hold-to-talk. The microphone calls are the caller's; press and release check the flags first,
 * so a repeated press or a release without a press does nothing.
 */
export class PushToTalk {
  enabled: boolean;
  transmitting = false;
  armed = false;
  /** True while the host's global shortcut delivers presses even with the window in the background. */
  globalActive = false;
  #mic: (open: boolean) => void;
  #storage: FlagStorage | undefined;
  #changed: (state: PttSnapshot) => void;

  constructor(options: { enabled: boolean; mic: (open: boolean) => void; storage?: FlagStorage; onChange?: (state: PttSnapshot) => void }) {
    this.enabled = options.enabled;
    this.#mic = options.mic;
    this.#storage = options.storage;
    this.#changed = options.onChange ?? (() => {});
  }

  #emit(): void {
    this.#changed({ enabled: this.enabled, transmitting: this.transmitting, armed: this.armed });
  }

  toggle(): void {
    this.enabled = !this.enabled;
    writePttFlag(this.#storage, this.enabled);
    this.transmitting = false;
    if (this.enabled) this.#mic(false);
    else this.armed = false;
    this.#emit();
  }

  /** Applies the initial mute once per connection, so a call joined with push-to-talk starts silent. */
  arm(connected: boolean): void {
    if (!this.enabled || !connected || this.armed) return;
    this.armed = true;
    this.#mic(false);
    this.#emit();
  }

  /** A new connection arms again. */
  reset(): void {
    this.armed = false;
    this.transmitting = false;
    this.#emit();
  }

  press(): void {
    if (!this.enabled || this.transmitting) return;
    this.transmitting = true;
    this.#mic(true);
    this.#emit();
  }

  release(): void {
    if (!this.transmitting) return;
    this.transmitting = false;
    this.#mic(false);
    this.#emit();
  }

  /** The mute button with push-to-talk on closes the microphone and ends transmitting. */
  stopTransmitting(): void {
    this.transmitting = false;
    this.#mic(false);
    this.#emit();
  }

  windowBlurred(): void {
    if (!this.globalActive) this.release();
  }
}

export interface HostEvents {
  listen(event: string, handler: () => void): Promise<() => void>;
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
}

interface HostScriptApi {
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
  event?: { listen(event: string, handler: (event: unknown) => void): Promise<() => void> };
}

/** The host's script API for the push-to-talk commands and events; undefined in a browser. */
export function hostPttEvents(): HostEvents | undefined {
  const api = (typeof window === 'undefined' ? undefined : (window as { __QELT__?: HostScriptApi }).__QELT__);
  const events = api?.event;
  if (!api || !events) return undefined;
  return {
    listen: (name, handler) => events.listen(name, () => handler()),
    invoke: (command, args) => api.invoke(command, args),
  };
}

/**
 * The host's global push-to-talk shortcut. One registration at a time; a registration that
 * finishes after it was disposed is undone at once.
 */
export class GlobalPttShortcut {
  #host: HostEvents;
  #generation = 0;
  #unlisten: Array<() => void> = [];
  #registered = false;
  #log: (message: string, error?: unknown) => void;

  constructor(host: HostEvents, log: (message: string, error?: unknown) => void = (m, e) => console.error(m, e)) {
    this.#host = host;
    this.#log = log;
  }

  /** Registers `accelerator`; true when the host now delivers its presses. */
  async register(accelerator: string, press: () => void, release: () => void): Promise<boolean> {
    await this.dispose();
    const generation = ++this.#generation;
    const unlisten: Array<() => void> = [];
    try {
      unlisten.push(await this.#host.listen('ptt-down', press));
      unlisten.push(await this.#host.listen('ptt-up', release));
      await this.#host.invoke('set_ptt_shortcut', { accelerator });
    } catch (error) {
      this.#log('Failed to register global PTT shortcut:', error);
      for (const stop of unlisten) stop();
      return false;
    }
    this.#unlisten = unlisten;
    this.#registered = true;
    if (generation !== this.#generation) {
      // Disposed (or registered again) while this registration was on its way.
      await this.#release();
      return false;
    }
    return true;
  }

  async dispose(): Promise<void> {
    this.#generation++;
    await this.#release();
  }

  async #release(): Promise<void> {
    for (const stop of this.#unlisten) stop();
    this.#unlisten = [];
    if (!this.#registered) return;
    this.#registered = false;
    try {
      await this.#host.invoke('clear_ptt_shortcut');
    } catch (error) {
      this.#log('Failed to clear global PTT shortcut:', error);
    }
  }
}

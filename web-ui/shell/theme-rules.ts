// Display settings: their values, defaults and the rules that tie theme and mode together.

export const THEMES = ['default', 'blackout', 'nord', 'cyberpunk', 'forest', 'winter', 'pushpop', 'gilded', 'arcane', 'cosmic', 'void', 'goth'] as const;
export type Theme = (typeof THEMES)[number];
export type Mode = 'dark' | 'light' | 'auto' | 'twilight' | 'midnight';

export const THEME_MODES: Readonly<Record<Theme, readonly Mode[]>> = {
  default: ['dark'], blackout: ['dark'], nord: ['dark', 'light', 'auto'], cyberpunk: ['dark'], forest: ['dark'],
  winter: ['dark', 'light', 'auto'], pushpop: ['dark'], gilded: ['dark'], arcane: ['dark'], cosmic: ['twilight', 'midnight'],
  void: ['dark'], goth: ['dark'],
};

/** Phrase keys of a theme's name and description. */
export function themePhraseKeys(theme: Theme): { name: string; desc: string } {
  const cap = theme[0].toUpperCase() + theme.slice(1);
  return { name: `theme${cap}Name`, desc: `theme${cap}Desc` };
}

export const SETTING_VALUES = {
  theme: THEMES,
  mode: ['dark', 'light', 'auto', 'twilight', 'midnight'],
  reduceAnimation: ['true', 'false'],
  sidebarStyle: ['subtle', 'themed'],
  mobileNavPosition: ['left', 'center', 'right', 'fill'],
  doomscrollLimit: ['off', '10', '20', '50', '100'],
  postLayout: ['standard', 'wide'],
} as const;

export type SettingName = keyof typeof SETTING_VALUES;

export interface DisplaySettings {
  theme: Theme;
  mode: Mode;
  reduceAnimation: boolean;
  sidebarStyle: 'subtle' | 'themed';
  mobileNavPosition: 'left' | 'center' | 'right' | 'fill';
  doomscrollLimit: 'off' | '10' | '20' | '50' | '100';
  postLayout: 'standard' | 'wide';
}

export const DEFAULT_SETTINGS: DisplaySettings = {
  theme: 'default', mode: 'auto', reduceAnimation: false, sidebarStyle: 'subtle', mobileNavPosition: 'center',
  doomscrollLimit: 'off', postLayout: 'standard',
};

/**
 * Settings from what was stored (`read` gives the stored text or null). `rewrite` lists the
 * settings whose stored value has to be replaced ("abyss" became "void"; unknown themes reset).
 */
export function readSettings(read: (name: SettingName) => string | null): { settings: DisplaySettings; rewrite: SettingName[] } {
  const settings: DisplaySettings = { ...DEFAULT_SETTINGS };
  const rewrite: SettingName[] = [];
  for (const name of Object.keys(SETTING_VALUES) as SettingName[]) {
    const raw = read(name);
    if (raw === null) continue;
    if (name === 'theme') {
      const theme = raw === 'abyss' ? 'void' : (THEMES as readonly string[]).includes(raw) ? raw : 'default';
      if (theme !== raw) rewrite.push('theme');
      settings.theme = theme as Theme;
      continue;
    }
    if (!(SETTING_VALUES[name] as readonly string[]).includes(raw)) continue;
    if (name === 'reduceAnimation') settings.reduceAnimation = raw === 'true';
    else (settings as unknown as Record<string, string>)[name] = raw;
  }
  return { settings, rewrite };
}

/** The mode after choosing `theme`: cosmic has only its own two modes, the others none of them. */
export function modeForTheme(theme: Theme, mode: Mode): Mode {
  const cosmicMode = mode === 'twilight' || mode === 'midnight';
  if (theme === 'cosmic' && !cosmicMode) return 'twilight';
  if (theme !== 'cosmic' && cosmicMode) return 'dark';
  return mode;
}

/** The value of the page root's data-mode. */
export function appliedMode(mode: Mode, systemPrefersDark: boolean): string {
  if (mode === 'auto') return systemPrefersDark ? 'dark' : 'light';
  return mode;
}

/**
 * The mode the page is drawn in. A theme is drawn only in a mode it was made for: a stored "light"
 * (or "auto" on a light desktop) under a dark-only theme draws it dark, and keeps "light" stored
 * for the next theme that has one.
 */
export function renderedMode(theme: Theme, mode: Mode, systemPrefersDark: boolean): string {
  const offered = THEME_MODES[theme];
  const applied = appliedMode(mode, systemPrefersDark);
  return offered.includes(mode) || offered.includes(applied as Mode) ? applied : offered[0];
}

/** Stored text of each setting. */
export function settingTexts(settings: DisplaySettings): Record<SettingName, string> {
  return {
    theme: settings.theme, mode: settings.mode, reduceAnimation: String(settings.reduceAnimation),
    sidebarStyle: settings.sidebarStyle, mobileNavPosition: settings.mobileNavPosition,
    doomscrollLimit: settings.doomscrollLimit, postLayout: settings.postLayout,
  };
}

// Display settings: read at start (local storage wins over the cookie), applied to the page
// root as data attributes for the style sheets, stored in both on every change.
import { platformSettings } from '../foundation/settings.ts';
import { deleteCookie, readCookie, writeCookie } from './cookies.ts';
import { DEFAULT_SETTINGS, modeForTheme, renderedMode, readSettings, settingTexts, SETTING_VALUES, type DisplaySettings, type Mode, type SettingName, type Theme } from './theme-rules.ts';

const YEAR_SECONDS = 31_536_000;

function readStored(name: SettingName): string | null {
  try {
    const local = localStorage.getItem(name);
    if (local !== null) return local;
  } catch {
    // Storage off: the cookie may still hold it.
  }
  return readCookie(name);
}

function onPlatformDomain(): boolean {
  const host = typeof location === 'undefined' ? '' : location.hostname;
  const domain = platformSettings.webDomain;
  return host === domain || host.endsWith(`.${domain}`);
}

function store(name: SettingName, value: string): void {
  try {
    localStorage.setItem(name, value);
  } catch {
    // Full or off; the cookie below still carries it in a browser.
  }
  if ((name === 'theme' || name === 'mode') && onPlatformDomain()) {
    // Shared with the platform's other sites: drop the host-only copy so only one cookie remains.
    deleteCookie(name);
    writeCookie(name, value, { maxAge: YEAR_SECONDS, domain: platformSettings.webDomain });
  } else {
    writeCookie(name, value, { maxAge: YEAR_SECONDS });
  }
}

function systemPrefersDark(): boolean {
  return typeof matchMedia === 'function' && matchMedia('(prefers-color-scheme: dark)').matches;
}

function systemPrefersReducedMotion(): boolean {
  return typeof matchMedia === 'function' && matchMedia('(prefers-reduced-motion: reduce)').matches;
}

class ThemeStore {
  #settings = $state<DisplaySettings>({ ...DEFAULT_SETTINGS });
  #mediaQuery: MediaQueryList | undefined;

  get current(): Theme { return this.#settings.theme; }
  get mode(): Mode { return this.#settings.mode; }
  get reduceAnimation(): boolean { return this.#settings.reduceAnimation; }
  get sidebarStyle() { return this.#settings.sidebarStyle; }
  get mobileNavPosition() { return this.#settings.mobileNavPosition; }
  get doomscrollLimit() { return this.#settings.doomscrollLimit; }
  get postLayout() { return this.#settings.postLayout; }

  initialize(theme?: Theme, mode?: Mode): void {
    const { settings, rewrite } = readSettings(readStored);
    // Until the user chooses, the desktop's reduced-motion preference (off animations in GTK) decides.
    if (readStored('reduceAnimation') === null) settings.reduceAnimation = systemPrefersReducedMotion();
    if (theme) settings.theme = theme;
    if (mode) settings.mode = mode;
    this.#settings = settings;
    for (const name of rewrite) store(name, settingTexts(settings)[name]);
    this.#apply(true);
    if (!this.#mediaQuery && typeof matchMedia === 'function') {
      this.#mediaQuery = matchMedia('(prefers-color-scheme: dark)');
      this.#mediaQuery.addEventListener('change', () => {
        if (this.#settings.mode === 'auto') this.#apply(false);
      });
    }
  }

  set(theme: Theme): void { this.#change({ theme, mode: modeForTheme(theme, this.#settings.mode) }, true); }
  setMode(mode: Mode): void { this.#change({ mode }, true); }
  setReduceAnimation(on: boolean): void { this.#change({ reduceAnimation: on }, true); }
  setSidebarStyle(style: DisplaySettings['sidebarStyle']): void { this.#change({ sidebarStyle: style }, true); }
  setMobileNavPosition(position: DisplaySettings['mobileNavPosition']): void { this.#change({ mobileNavPosition: position }, true); }
  setDoomscrollLimit(limit: DisplaySettings['doomscrollLimit']): void { this.#change({ doomscrollLimit: limit }, true); }
  setPostLayout(layout: DisplaySettings['postLayout']): void { this.#change({ postLayout: layout }, true); }

  // Previews apply without storing, so leaving the page without choosing restores the stored look.
  preview(theme: Theme): void { this.#change({ theme, mode: modeForTheme(theme, this.#settings.mode) }, false); }
  previewMode(mode: Mode): void { this.#change({ mode }, false); }
  previewReduceAnimation(on: boolean): void { this.#change({ reduceAnimation: on }, false); }
  previewSidebarStyle(style: DisplaySettings['sidebarStyle']): void { this.#change({ sidebarStyle: style }, false); }
  previewMobileNavPosition(position: DisplaySettings['mobileNavPosition']): void { this.#change({ mobileNavPosition: position }, false); }
  previewDoomscrollLimit(limit: DisplaySettings['doomscrollLimit']): void { this.#change({ doomscrollLimit: limit }, false); }
  previewPostLayout(layout: DisplaySettings['postLayout']): void { this.#change({ postLayout: layout }, false); }

  #change(changes: Partial<DisplaySettings>, persist: boolean): void {
    this.#settings = { ...this.#settings, ...changes };
    this.#apply(persist);
  }

  #apply(persist: boolean): void {
    const texts = settingTexts(this.#settings);
    if (persist) for (const name of Object.keys(SETTING_VALUES) as SettingName[]) store(name, texts[name]);
    if (typeof document === 'undefined') return;
    const root = document.documentElement;
    root.setAttribute('data-theme', texts.theme);
    root.setAttribute('data-reduce-animation', texts.reduceAnimation);
    root.setAttribute('data-sidebar-style', texts.sidebarStyle);
    root.setAttribute('data-mobile-nav-position', texts.mobileNavPosition);
    root.setAttribute('data-post-layout', texts.postLayout);
    root.setAttribute('data-mode', renderedMode(this.#settings.theme, this.#settings.mode, systemPrefersDark()));
  }
}

export const themeStore = new ThemeStore();

export type NotificationStyle = 'os' | 'themed';
export const NOTIFICATION_STYLE_KEY = 'qelt-notification-style';

class NotificationStyleStore {
  #style = $state<NotificationStyle>('os');

  constructor() {
    try {
      const stored = typeof localStorage === 'undefined' ? null : localStorage.getItem(NOTIFICATION_STYLE_KEY);
      if (stored === 'os' || stored === 'themed') this.#style = stored;
    } catch {
      // Keep the default.
    }
  }

  get style(): NotificationStyle { return this.#style; }

  setStyle(style: NotificationStyle): void {
    this.#style = style;
    try {
      localStorage.setItem(NOTIFICATION_STYLE_KEY, style);
    } catch {
      // Holds for this page.
    }
  }
}

export const notificationStyleStore = new NotificationStyleStore();

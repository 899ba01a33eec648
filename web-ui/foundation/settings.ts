// Service addresses the web UI talks to. The desktop host owns the real values and hands them
// over before anything connects; the defaults are the production ones.

export interface PlatformSettings {
  /** Platform API origin, e.g. "https://api.qelt.gg". */
  platformUrl: string;
  /** The platform's web domain; session cookies are scoped to it when the page runs there. */
  webDomain: string;
  /** The terms and conditions page the registration form links to. */
  termsUrl: string;
  /** The GIF service's API base address and key; with no key there is no GIF picker. */
  klipyUrl: string;
  klipyApiKey: string;
}

export const platformSettings: PlatformSettings = {
  platformUrl: 'https://api.qelt.gg',
  webDomain: 'qelt.gg',
  termsUrl: 'https://qelt.gg/terms',
  klipyUrl: 'https://api.klipy.com',
  klipyApiKey: '',
};

/** Replaces some settings; call before the first request. */
export function configurePlatform(changes: Partial<PlatformSettings>): void {
  Object.assign(platformSettings, changes);
}

// Settings the desktop host hands over before any page script runs (absent in a plain browser).
import { configurePlatform } from '../foundation/settings.ts';
import { setApiBaseUrl } from '../foundation/transport.ts';
import { configureImages } from '../shared/image-address.ts';

interface HostConfig {
  platformUrl?: string;
  webDomain?: string;
  imageUrl?: string;
  imageAccount?: string;
  defaultImageId?: string;
  termsUrl?: string;
  klipyUrl?: string;
  klipyApiKey?: string;
}

export function applyHostConfig(config: HostConfig | undefined): void {
  if (config?.imageUrl) configureImages({ base: config.imageUrl, account: config.imageAccount ?? '', defaultImage: config.defaultImageId ?? '' });
  if (!config?.platformUrl) return;
  configurePlatform({ platformUrl: config.platformUrl, webDomain: config.webDomain ?? 'qelt.gg' });
  if (config.termsUrl) configurePlatform({ termsUrl: config.termsUrl });
  if (config.klipyUrl) configurePlatform({ klipyUrl: config.klipyUrl, klipyApiKey: config.klipyApiKey ?? '' });
  setApiBaseUrl(config.platformUrl);
}

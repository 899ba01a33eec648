// Starts the main window's page: host settings, the desktop adapter and transport, the features
// `main.ts` lists, then the root component.
import { mount } from 'svelte';
import { configureCaptcha } from '../auth/captcha-settings.ts';
import { expireActiveSession } from '../auth/auth-store.svelte.ts';
import { createDesktopAdapter, createHostFetch, type DesktopBridge } from '../foundation/desktop-adapter.ts';
import { initDesktopTransport } from '../foundation/desktop-transport.ts';
import { setNativeAdapter } from '../foundation/native-adapter.ts';
import { getPlatformConfig, setPlatformConfig } from '../foundation/transport.ts';
import AppToastStack from '../shared/AppToastStack.svelte';
import DesktopApp from '../shell/DesktopApp.svelte';
import { languageStore } from '../shell/phrasebook.ts';
import { isPopout } from '../shell/popout.ts';
import { applyHostConfig } from './host-config.ts';

interface HostSettings {
  platformUrl?: string;
  webDomain?: string;
  captchaToken?: string;
  captchaSiteKey?: string;
}

function mountApp(): void {
  const target = document.getElementById('app');
  if (!target) {
    console.error('Failed to find app mount target');
    return;
  }
  performance.mark('qelt:mount-start');
  mount(DesktopApp, { target });
  mount(AppToastStack, { target: document.body });
}

/** Something a feature folder hands the page: it registers the feature's views, sidebar columns,
 * listeners and key bindings with the shell, before the root mounts. */
export type Installer = () => void;

export function boot(installers: readonly Installer[]): void {
  const settings = (window as { __QELT_CONFIG__?: HostSettings }).__QELT_CONFIG__;
  applyHostConfig(settings);
  configureCaptcha({ desktopToken: settings?.captchaToken, siteKey: settings?.captchaSiteKey });
  // No reporting key is configured for this build.
  console.log('[Sentry] No PUBLIC_SENTRY_DSN set, skipping init for desktop');

  for (const install of installers) install();
  const bridge = (window as { __QELT__?: DesktopBridge }).__QELT__;
  if (bridge) {
    const adapter = createDesktopAdapter(bridge);
    // A popped-out chat reads the session and talks to the platform; the accounts, the tray, toasts
    // and updates stay with the main window, so it goes without the adapter, as a browser page does.
    if (!isPopout()) setNativeAdapter(adapter);
    const transport = initDesktopTransport(createHostFetch(bridge.invoke));
    // The stored language and its phrases are read while the host answers; the app mounts once both are in.
    const phrases = languageStore.initialize();
    transport
      .then(
        () => {
          console.log('Desktop adapter initialized');
          console.log('Mounting app...');
        },
        (err: unknown) => console.error('Failed to initialize desktop adapter:', err),
      )
      .then(() => phrases)
      .then(() => {
        const config = getPlatformConfig();
        setPlatformConfig({ ...config, reload: () => void expireActiveSession(adapter, () => location.reload()) });
        mountApp();
      })
      .catch((err: unknown) => console.error('Failed to mount app:', err));
  } else {
    // A plain browser: no host features, the client keeps its web transport and cookie session.
    void languageStore.initialize().then(mountApp);
  }
}

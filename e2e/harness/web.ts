// The web UI in Chromium against the local platform, signed in as a seeded user, and a bare LiveKit
// web client for the other end of a call. For journeys the desktop app's web engine cannot run.
import { join } from 'node:path';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { msgpackDecode, msgpackEncode } from '../../web-ui/foundation/msgpack.ts';
import { repoRoot } from './desktop.ts';
import { latestCode } from './signin.ts';

const LIVEKIT_UMD = join(repoRoot, 'web-ui', 'node_modules', 'livekit-client', 'dist', 'livekit-client.umd.js');

/** Chromium's fake microphone and camera, allowed without a prompt, and sound without a click. */
export const FAKE_MEDIA = ['--use-fake-device-for-media-stream', '--use-fake-ui-for-media-stream', '--autoplay-policy=no-user-gesture-required'];

/** A session of a seeded user straight from the platform's sign-in operations. */
export async function sessionOf(platformUrl: string, email: string): Promise<string> {
  const call = async (path: string, body: unknown) => {
    const res = await fetch(platformUrl + path, { method: 'POST', headers: { 'Content-Type': 'application/x-msgpack' }, body: msgpackEncode(body) });
    return msgpackDecode(new Uint8Array(await res.arrayBuffer())) as Record<string, string>;
  };
  const { token } = await call('/request-login-email', { email, captcha: 'dev' });
  return (await call('/attempt-otp', { email, token, code: await latestCode(platformUrl, email) })).sessionId;
}

/** A context whose pages get the settings the desktop host would hand over, signed in as `email`. */
export async function signedInContext(browser: Browser, platformUrl: string, email: string): Promise<BrowserContext> {
  const context = await browser.newContext({ viewport: { width: 1280, height: 860 }, locale: 'en-US', permissions: ['microphone', 'camera'] });
  await context.addInitScript((origin: string) => {
    (window as any).__QELT_CONFIG__ = { platformUrl: origin, webDomain: '127.0.0.1', imageUrl: `${origin}/img`, imageAccount: 'dev' };
  }, platformUrl);
  await context.addCookies([{ name: 'sessionId', value: await sessionOf(platformUrl, email), domain: '127.0.0.1', path: '/' }]);
  return context;
}

/** Joins a call with the LiveKit web client and the fake microphone; the room is `window.room`. */
export async function liveKitPeer(context: BrowserContext, platformUrl: string, call: { url: string; token: string }): Promise<Page> {
  const page = await context.newPage();
  // A loopback page: Chromium keeps a blank page from reaching the loopback media server.
  await page.goto(`${platformUrl}/dev/mailbox`);
  await page.addScriptTag({ path: LIVEKIT_UMD });
  await page.evaluate(async ({ url, token }: { url: string; token: string }) => {
    const room = new (window as any).LivekitClient.Room();
    await room.connect(url, token);
    await room.localParticipant.setMicrophoneEnabled(true);
    (window as any).room = room;
  }, call);
  return page;
}

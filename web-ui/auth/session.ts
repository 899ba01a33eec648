// Storing a session a sign-in form just received.
import { hasNativeAdapter } from '../foundation/native-adapter.ts';
import { setCookie, setSessionOverride } from '../foundation/transport.ts';

export const SESSION_DAYS = 365;

export async function storeNewSession(sessionId: string): Promise<void> {
  // On the desktop the cookie write lands in the host's session store.
  setCookie('sessionId', sessionId, SESSION_DAYS);
  setSessionOverride(sessionId);
  // The web server keeps its own session cookie; the desktop has no such server and the
  // session already lives in the host.
  if (hasNativeAdapter()) return;
  try {
    await fetch('/api/switch-session', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ sessionId }),
    });
  } catch (err) {
    console.warn('Failed to set server session:', err);
  }
}

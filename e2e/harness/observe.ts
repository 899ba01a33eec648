// Watching the app from outside while it runs: polling until something shows, acting as another
// user on the local platform, and finding the session bus the app's tray item lives on.
import { readFile } from 'node:fs/promises';
import type { Desktop } from './desktop.ts';
import { pidsWithArgument } from './processes.ts';

const pause = (ms: number) => new Promise((r) => setTimeout(r, ms));

/** Polls `read` until `ok` accepts its value; returns the last value either way. */
export async function eventually<T>(read: () => Promise<T> | T, ok: (value: T) => boolean, ms = 20_000): Promise<T> {
  const deadline = Date.now() + ms;
  for (;;) {
    const value = await Promise.resolve(read()).catch(() => undefined as T);
    if (ok(value) || Date.now() > deadline) return value;
    await pause(100);
  }
}

/** `POST /dev/act` on the local platform: an operation, a direct message or a notification, as a user. */
export async function devAct(platformUrl: string, body: Record<string, unknown>): Promise<Record<string, unknown>> {
  const reply = await fetch(`${platformUrl}/dev/act`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(body),
  });
  if (!reply.ok) throw new Error(`/dev/act ${JSON.stringify(body)}: ${reply.status} ${await reply.text()}`);
  return (await reply.json()) as Record<string, unknown>;
}

/** How many authenticated streams `username` has open on the local platform (0 while it is down). */
export async function openStreams(platformUrl: string, username: string): Promise<number> {
  try {
    const counts = (await (await fetch(`${platformUrl}/dev/streams`)).json()) as Record<string, number>;
    return counts[username] ?? 0;
  } catch {
    return 0;
  }
}

/** The session bus the app runs on: its own environment says. */
export async function busOf(desktop: Desktop): Promise<string> {
  const [pid] = await pidsWithArgument(desktop.dataDir);
  const environ = (await readFile(`/proc/${pid}/environ`, 'utf8')).split('\0');
  const address = environ.find((entry) => entry.startsWith('DBUS_SESSION_BUS_ADDRESS='));
  if (!address) throw new Error(`the app (process ${pid}) has no session bus`);
  return address.slice('DBUS_SESSION_BUS_ADDRESS='.length);
}

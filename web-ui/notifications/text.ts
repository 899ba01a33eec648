// Small text and address helpers shared by the listeners, the toasts and the overlay page.

// Picture addresses live in shared/image-address.ts; views that still import them from here get the same function.
export { imageAddress } from '../shared/image-address.ts';

/** Drops every HTML tag; message content may carry rich-text markup. */
export function stripTags(text: string): string {
  return text.replace(/<[^>]*>/g, '');
}

/** The first `max` characters (code points, so an emoji is never split in half). */
export function cut(text: string, max: number): string {
  const chars = Array.from(text);
  return chars.length > max ? chars.slice(0, max).join('') : text;
}

/** The in-app toast's preview: tags removed, trimmed, 80 characters then "...". */
export function toastPreview(content: string): string {
  const plain = stripTags(content).trim();
  return Array.from(plain).length > 80 ? cut(plain, 80) + '...' : plain;
}

/** Whether `path` is the chat with this id: a direct chat or a group channel. */
export function isChatOnScreen(path: string, chatId: bigint): boolean {
  const id = String(chatId);
  if (path === `/messages/${id}`) return true;
  const parts = path.split('/');
  return parts.length === 5 && parts[0] === '' && parts[1] === 'g' && parts[2] !== '' && parts[3] === 'chat' && parts[4] === id;
}

/** Chat notifications are announced by the chat listener and never listed. */
export function isChatNotification(notification: { href?: string }): boolean {
  return notification.href?.startsWith('/messages/') ?? false;
}

/** An icon address; one starting with "/" lives on the platform's web origin. */
export function iconAddress(icon: string, webDomain: string): string {
  return icon.startsWith('/') && !icon.startsWith('//') ? `https://${webDomain}${icon}` : icon;
}

export type RelativeTime = { key: 'notificationJustNow' | 'notificationHoursAgo' | 'notificationDaysAgo'; values: { hours?: number; days?: number } } | { date: string };

const HOUR = 3_600_000;

/** A notification's age: under an hour "Just now", then hours, then days, from a week the date. */
export function relativeTime(posted: Date, now: Date, locale: string): RelativeTime {
  const age = now.getTime() - posted.getTime();
  if (age < HOUR) return { key: 'notificationJustNow', values: {} };
  if (age < 24 * HOUR) return { key: 'notificationHoursAgo', values: { hours: Math.floor(age / HOUR) } };
  if (age < 7 * 24 * HOUR) return { key: 'notificationDaysAgo', values: { days: Math.floor(age / (24 * HOUR)) } };
  return { date: posted.toLocaleDateString(locale, { dateStyle: 'short' }) };
}

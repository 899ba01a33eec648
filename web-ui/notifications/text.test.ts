import { describe, expect, it } from 'vitest';
import { cut, iconAddress, isChatOnScreen, relativeTime, toastPreview } from './text.ts';

describe('text helpers', () => {
  it.each([
    ['/messages/5', true], ['/g/cats/chat/5', true], ['/messages/55', false], ['/g/cats/chat/55', false],
    ['/g//chat/5', false], ['/g/cats/chat/5/thread', false], ['/hot', false],
  ])('chat 5 on screen at %s: %s', (path, want) => expect(isChatOnScreen(path, 5n)).toBe(want));

  it.each([
    ['<b>hi</b> there  ', 'hi there'],
    ['a'.repeat(80), 'a'.repeat(80)],
    ['a'.repeat(81), 'a'.repeat(80) + '...'],
  ])('in-app preview of %j', (content, want) => expect(toastPreview(content)).toBe(want));

  it('cuts by characters, never inside an emoji', () => expect(cut('😀😀😀', 2)).toBe('😀😀'));

  it('takes root-relative icons from the web origin', () => {
    expect(iconAddress('/icons/bell.png', 'qelt.gg')).toBe('https://qelt.gg/icons/bell.png');
    expect(iconAddress('https://x/y.png', 'qelt.gg')).toBe('https://x/y.png');
  });
});

describe('relative time', () => {
  const now = new Date('2026-03-10T12:00:00Z');
  it.each([
    [59 * 60_000, { key: 'notificationJustNow', values: {} }],
    [60 * 60_000, { key: 'notificationHoursAgo', values: { hours: 1 } }],
    [23.9 * 3_600_000, { key: 'notificationHoursAgo', values: { hours: 23 } }],
    [6.5 * 86_400_000, { key: 'notificationDaysAgo', values: { days: 6 } }],
    [7 * 86_400_000, { date: '3/3/26' }],
  ])('%i ms old', (age, want) => expect(relativeTime(new Date(now.getTime() - age), now, 'en-US')).toEqual(want));
});

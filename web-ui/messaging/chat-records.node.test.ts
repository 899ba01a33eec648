import { describe, expect, it } from 'vitest';
import {
  callDuration, chatDisplayName, isAtBottom, isMarkup, lastOwnMessage, mayPin, plainText, quotePreview, searchMatches,
  typingPhrase, unreadBadge, type LocalMessage,
} from './chat-records.ts';
import { findUrls, linkPreviews, shortLink, videoLink } from './link-previews.ts';
import { clampMenu, expectedMenuSize } from './menu-geometry.ts';

const me = 1n;
const users = [{ id: 1n, username: 'ann' }, { id: 2n, username: 'bob' }, { id: 3n, username: 'cleo' }];
const msg = (id: number, content: string, extra: Partial<LocalMessage> = {}): LocalMessage => ({ id: BigInt(id), chat: 9n, author: 2n, content, created: new Date(0), ...extra });

describe('conversation names and badges', () => {
  it.each([
    ['a named channel', { type: 'group', name: 'general' }, users, 'general'],
    ['an unnamed channel', { type: 'group', name: '' }, users, 'bob, cleo'],
    ['a direct chat', { type: 'dm', name: 'ignored' }, users.slice(0, 2), 'bob'],
    ['a direct chat whose other side left', { type: 'dm' }, users.slice(0, 1), 'Chat'],
  ] as const)('%s reads %s', (_what, chat, list, want) => {
    expect(chatDisplayName(chat, list, me)).toBe(want);
  });

  it.each([[0, null], [-1, null], [1, '1'], [99, '99'], [100, '99+']])('unread %i shows %s', (n, want) => {
    expect(unreadBadge(n)).toBe(want);
  });

  it('lets anyone pin in a direct chat but only the creator in a channel', () => {
    expect(mayPin({ type: 'dm', creator: 2n }, me)).toBe(true);
    expect(mayPin({ type: 'group', creator: 2n }, me)).toBe(false);
    expect(mayPin({ type: 'group', creator: 1n }, me)).toBe(true);
  });
});

describe('message text', () => {
  it.each([
    ['<p>hello <b>there</b></p>', 'hello there ', true],
    ['3 < 4 and 5 > 2', '3 < 4 and 5 > 2', false],
    ['a&amp;b &lt;tag&gt;', 'a&b <tag>', false],
    ['<img src=x onerror=alert(1)>', '', true],
    ['line<br>break', 'line break', true],
  ])('%j as text is %j', (content, text, markup) => {
    expect(plainText(content)).toBe(text);
    expect(isMarkup(content)).toBe(markup);
  });

  it('cuts quotes at 50 characters without splitting an emoji', () => {
    expect(quotePreview('x'.repeat(50))).toBe('x'.repeat(50));
    expect(quotePreview('😀'.repeat(51))).toBe('😀'.repeat(50) + '...');
  });

  it('searches the text without tags, case-insensitively, in list order', () => {
    const list = [msg(1, '<b>Quad</b>rex'), msg(2, 'nothing'), msg(3, 'QUADREX again'), msg(4, '<span class="quadrex">x</span>')];
    expect(searchMatches(list, '  quadrex ')).toEqual([1n, 3n]);
    expect(searchMatches(list, '   ')).toEqual([]);
  });

  it('edits my newest stored text message, not pending, failed, deleted or others\' ones', () => {
    const list = [msg(1, 'mine', { author: me }), msg(2, 'old', { author: me, deleted: new Date() }), msg(3, 'theirs'), msg(4, 'sending', { author: me, _pending: true })];
    expect(lastOwnMessage(list, me)?.id).toBe(1n);
  });
});

describe('small texts', () => {
  it.each([[3725, '1h 2m 5s'], [59, '59s'], [3600, '1h 0m 0s'], [120, '2m 0s']])('a call of %i s lasted %s', (s, want) => {
    expect(callDuration(s)).toBe(want);
  });

  it.each([
    [[], null],
    [['bob'], { key: 'chatTypingOne', params: { name: 'bob' } }],
    [['bob', 'cleo'], { key: 'chatTypingTwo', params: { name1: 'bob', name2: 'cleo' } }],
    [['a', 'b', 'c'], { key: 'chatTypingMany', params: { count: 3 } }],
  ])('typing %j', (names, want) => {
    expect(typingPhrase(names)).toEqual(want);
  });

  it('counts 49 px above the bottom as the bottom, 50 px not', () => {
    expect(isAtBottom(1000, 451, 500)).toBe(true);
    expect(isAtBottom(1000, 450, 500)).toBe(false);
  });
});

describe('link previews', () => {
  it('finds each address once, without trailing punctuation', () => {
    expect(findUrls('see https://a.example/x?y=1). and (https://b.example/p), https://a.example/x?y=1! "https://c.example/q"')).toEqual([
      'https://a.example/x?y=1',
      'https://b.example/p',
      'https://c.example/q',
    ]);
  });

  it.each([
    ['https://www.youtube.com/watch?v=dQw4w9WgXcQ&t=42', { videoId: 'dQw4w9WgXcQ', start: 42 }],
    ['https://m.youtube.com/shorts/dQw4w9WgXcQ', { videoId: 'dQw4w9WgXcQ', start: undefined }],
    ['https://youtu.be/dQw4w9WgXcQ?t=1m5s', { videoId: 'dQw4w9WgXcQ', start: 65 }],
    ['https://www.youtube-nocookie.com/embed/dQw4w9WgXcQ', { videoId: 'dQw4w9WgXcQ', start: undefined }],
    ['https://www.youtube.com/live/dQw4w9WgXcQ', { videoId: 'dQw4w9WgXcQ', start: undefined }],
    ['https://www.youtube.com/watch?v=short', null],
    ['https://youtube.com.evil.example/watch?v=dQw4w9WgXcQ', null],
    ['https://example.com/watch?v=dQw4w9WgXcQ', null],
  ])('%s is a video link: %j', (url, want) => {
    expect(videoLink(url)).toEqual(want);
  });

  it('embeds a video from its start and makes a card for anything else', () => {
    const [video, card] = linkPreviews('https://youtu.be/dQw4w9WgXcQ?t=42 https://www.example.com/a/very/long/path/that/keeps/going/and/going/on?and=on&more=yes');
    expect(video).toMatchObject({ kind: 'video', embedUrl: 'https://www.youtube-nocookie.com/embed/dQw4w9WgXcQ?start=42' });
    expect(card).toMatchObject({ kind: 'card', host: 'example.com', favicon: 'https://www.example.com/favicon.ico' });
    expect(Array.from((card as { short: string }).short)).toHaveLength(60);
    expect((card as { short: string }).short.endsWith('…')).toBe(true);
    expect(shortLink(new URL('https://www.example.com/'))).toBe('example.com');
  });
});

describe('menu placement', () => {
  it.each([
    ['inside', 100, 100, { left: 100, top: 100 }],
    ['near the right and bottom edges', 1000, 700, { left: 1024 - 200 - 8, top: 768 - 320 - 8 }],
    ['above the top left corner', -20, -5, { left: 8, top: 8 }],
  ])('a press %s opens at %j', (_where, x, y, want) => {
    expect(clampMenu(x, y, 1024, 768)).toEqual(want);
  });

  it('uses the measured box once known, and a narrower one on small windows', () => {
    expect(clampMenu(1000, 700, 1024, 768, 150, 90)).toEqual({ left: 1024 - 150 - 8, top: 768 - 90 - 8 });
    expect(expectedMenuSize(300, 200)).toEqual({ width: 220, height: 184 });
  });
});

import { describe, expect, it } from 'vitest';
import { gauge, hasContent, linkMentions, mentionAtCaret, mentionSpans, restoreMentionLinks, shortcodeAtCaret, tooLongToSend, visibleText } from './composer-text.ts';

describe('visible text and the limit', () => {
  it.each([
    ['<p><strong>Hi</strong> &amp; <em>bye</em></p>', 'Hi & bye'],
    ['<p>a<br>b</p><p>c</p>', 'abc'],
    ['<p>&lt;b&gt; &#128512; &#x41;</p>', '<b> 😀 A'],
  ])('%s reads %j', (html, text) => {
    expect(visibleText(html)).toBe(text);
  });

  it.each([
    [3000, false, false],
    [3001, true, false],
    [4000, true, false],
    [4001, true, true],
  ])('%i characters: counter %s, over the limit %s', (n, showCounter, overLimit) => {
    // Markup around the text does not count.
    const html = `<p><strong>${'x'.repeat(n - 1)}</strong><em>y</em></p>`;
    expect(gauge(html)).toEqual({ count: n, showCounter, overLimit });
  });

  it.each([
    ['<p></p>', 0, false],
    ['<p>   </p>', 0, false],
    ['<p></p>', 1, true],
    ['<p> a </p>', 0, true],
  ])('%s with %i attachments can be sent: %s', (html, attachments, want) => {
    expect(hasContent(html, attachments)).toBe(want);
  });
});

describe('the size the platform takes', () => {
  it.each([
    ['plain text of 2 000', 'x'.repeat(2000), false],
    ['plain text of 2 001', 'x'.repeat(2001), true],
    ['a paragraph whose HTML is 2 000', `<p>${'x'.repeat(1993)}</p>`, false],
    ['a paragraph whose HTML is 2 001', `<p>${'x'.repeat(1994)}</p>`, true],
    ['bold words: 750 visible, 3 300 of HTML', `<p>${'<strong>bold</strong> '.repeat(150)}</p>`, true],
    ['ampersands: 400 visible, each 5 in HTML', `<p>${'&amp;'.repeat(400)}</p>`, true],
    ['mentions, short as typed, become links', `<p>${'@bob '.repeat(100)}</p>`, true],
    ['blank text sends nothing', `<p>${' '.repeat(2500)}</p>`, false],
  ])('%s: too long %s', (_, html, want) => {
    expect(gauge(html).overLimit).toBe(false);
    expect(tooLongToSend(html)).toBe(want);
  });
});

describe('the mention at the caret', () => {
  it.each([
    ['hi @an', { trigger: '@', kind: 'user', query: 'an', length: 3 }],
    ['@annie', { trigger: '@', kind: 'user', query: 'annie', length: 6 }],
    ['see u/bo', { trigger: 'u/', kind: 'user', query: 'bo', length: 4 }],
    ['join g/quad', { trigger: 'g/', kind: 'group', query: 'quad', length: 6 }],
    ['play P/toveo', { trigger: 'p/', kind: 'game', query: 'toveo', length: 7 }],
    ['just @', { trigger: '@', kind: 'user', query: '', length: 1 }],
  ])('%j finds %j', (text, want) => {
    expect(mentionAtCaret(text)).toEqual(want);
  });

  it.each(['mail me@home', 'a menu/abc', 'done @ann ', '@ann.', `x${'a'.repeat(30)}`, `abcdefghijklmnopqrstu/xyz`])('%j has none', (text) => {
    expect(mentionAtCaret(text)).toBeUndefined();
  });

  it('looks back only 20 characters', () => {
    expect(mentionAtCaret(`@${'a'.repeat(25)}`)).toBeUndefined();
    expect(mentionAtCaret(`@${'a'.repeat(18)}`)?.query).toHaveLength(18);
  });
});

describe('how typed mentions look', () => {
  const known = (name: string) => name.toLowerCase() === 'ann';
  it('marks known users resolved, unknown ones incomplete unless still being typed', () => {
    const text = '@ann and @zed #fun g/club p/quadrex u/bo';
    const looks = mentionSpans(text, known, -1).map((s) => [text.slice(s.from, s.to), s.look]);
    expect(looks).toEqual([
      ['@ann', 'resolved'], ['@zed', 'incomplete'], ['#fun', 'hashtag'], ['g/club', 'resolved'], ['p/quadrex', 'resolved'], ['u/bo', 'incomplete'],
    ]);
    // The caret at the end of "u/bo": still being typed.
    expect(mentionSpans(text, known, text.length).at(-1)?.look).toBe('resolved');
    // ... unless the suggestions found no one by that name.
    expect(mentionSpans(text, known, text.length, (n) => n === 'bo').at(-1)?.look).toBe('incomplete');
  });
});

describe('sent mentions become links', () => {
  it.each([
    ['<p>hi @ann and g/club, p/quadrex</p>', '<p>hi <a href="/@ann" class="mention">@ann</a> and <a href="/g/club" class="groupMention">g/club</a>, <a href="/p/quadrex" class="gameMention">p/quadrex</a></p>'],
    ['<p><strong>u/bob</strong></p>', '<p><strong><a href="/@bob" class="mention">u/bob</a></strong></p>'],
    ['<p>me@home <code>@ann</code> <a href="https://x.test/@ann">@ann</a></p>', '<p>me@home <code>@ann</code> <a href="https://x.test/@ann">@ann</a></p>'],
    ['<p>a &lt;b&gt; @ann&lt;</p>', '<p>a &lt;b&gt; <a href="/@ann" class="mention">@ann</a>&lt;</p>'],
  ])('%s', (html, want) => {
    expect(linkMentions(html)).toBe(want);
  });
});

describe('the shortcode at the caret', () => {
  it.each([
    ['so :sm', { query: 'sm', length: 3 }],
    [':thumbs_UP', { query: 'thumbs_up', length: 10 }],
    ['so :s', undefined],
    ['12:30', undefined],
    ['a :smile: b', undefined],
  ])('%j → %j', (text, want) => {
    expect(shortcodeAtCaret(text)).toEqual(want);
  });
});

describe('mention links on display', () => {
  it.each([
    // The sanitiser left the composer's mention without its address: it is made again from the text.
    ['<p><a class="mention">@ann</a> <a class="groupMention">g/club</a></p>', '<p><a class="mention" href="/@ann">@ann</a> <a class="groupMention" href="/g/club">g/club</a></p>'],
    // Text that is not a mention, or a link that kept a web address, stays as it came.
    ['<p><a class="mention">@ann and more</a></p>', '<p><a class="mention">@ann and more</a></p>'],
    ['<p><a class="mention" href="https://x.test/" target="_blank">@ann</a></p>', '<p><a class="mention" href="https://x.test/" target="_blank">@ann</a></p>'],
  ])('%s', (html, want) => {
    expect(restoreMentionLinks(html)).toBe(want);
  });
});

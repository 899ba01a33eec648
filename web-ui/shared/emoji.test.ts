import { beforeAll, describe, expect, it, vi } from 'vitest';
import { emojiFileName, emojiFromHexcode } from './emoji-files.ts';
import { emojifyHtml, loadEmojiIndex, tokenizeEmoji, type EmojiIndex } from './emoji.ts';

let index: EmojiIndex;
beforeAll(async () => {
  index = await loadEmojiIndex();
});

const show = (text: string) =>
  tokenizeEmoji(text, index).map((token) => (token.type === 'text' ? token.text : `[${token.emoji.name} ${token.emoji.src}]`)).join('');

describe('tokenizeEmoji', () => {
  it.each([
    ['plain text', 'plain text'],
    ['hi :+1: there', 'hi [+1 /emoji/1f44d.svg] there'],
    ['hi :thumbsup:', 'hi [+1 /emoji/1f44d.svg]'],
    ['👍 and 👍️', '[+1 /emoji/1f44d.svg] and [+1 /emoji/1f44d.svg]'],
    ['❤️❤️', '[heart /emoji/2764.svg][heart /emoji/2764.svg]'],
    ['skin 👍🏽!', 'skin [+1_tone3 /emoji/1f44d-1f3fd.svg]!'],
    ['flag 🏳️‍🌈 key #️⃣', 'flag [rainbow_flag /emoji/1f3f3-fe0f-200d-1f308.svg] key [hash /emoji/23-20e3.svg]'],
    ['family 👩‍❤️‍👨.', 'family [couple_with_heart_woman_man /emoji/1f469-200d-2764-fe0f-200d-1f468.svg].'],
    [':nope: :+1 12:30:45 a:b', ':nope: :+1 12:30:45 a:b'],
  ])('%s', (text, want) => expect(show(text)).toBe(want));

  it('keeps alternative shortcodes pointing at the same emoji', () => {
    expect(index.byShortcode.get('thumbsup')).toBe(index.byShortcode.get('+1'));
  });
});

it.each([
  ['<p>hi :smile: <a href="https://x.y/:smile:">:wave:</a></p>', '<p>hi <img class="emoji" src="/emoji/1f604.svg" alt="😄" title=":smile:" loading="lazy" draggable="false"> <a href="https://x.y/:smile:"><img class="emoji" src="/emoji/1f44b.svg" alt="👋" title=":wave:" loading="lazy" draggable="false"></a></p>'],
  ['<b>&lt;no emoji&gt;</b>', '<b>&lt;no emoji&gt;</b>'],
])('emojifyHtml changes only text between tags: %s', (html, want) => {
  expect(emojifyHtml(html, index)).toBe(want);
});

it.each([
  ['2764', '\u2764\ufe0f'], ['1F44D', '👍'], ['0023-FE0F-20E3', '#️⃣'], ['1F3F3-FE0F-200D-1F308', '🏳️‍🌈'],
])('writes hexcode %s as %s', (hexcode, want) => expect(emojiFromHexcode(hexcode)).toBe(want));

it('knows every emoji of the library, skin tones included', () => {
  expect(index.byUnicode.size).toBeGreaterThan(3_900);
  expect(index.byUnicode.get('❤')?.unicode).toBe('\u2764\ufe0f');
});

it.each([['😀', '1f600'], ['❤️', '2764'], ['#️⃣', '23-20e3'], ['🏳️‍🌈', '1f3f3-fe0f-200d-1f308']])('names the image of %s %s', (unicode, file) => {
  expect(emojiFileName(unicode)).toBe(file);
});

describe('EmojiText', () => {
  it('shows emoji as pictures with the character as text and the shortcode as tooltip, and the character when a picture fails', async () => {
    const { render, screen, fireEvent } = await import('@testing-library/svelte');
    const EmojiText = (await import('./EmojiText.svelte')).default;
    const { container } = render(EmojiText, { text: 'ok :tada: 👍 done' });
    const images = await screen.findAllByRole('img');
    expect(images.map((img) => [img.getAttribute('alt'), img.getAttribute('title'), img.getAttribute('src')])).toEqual([
      ['🎉', ':tada:', '/emoji/1f389.svg'],
      ['👍', ':+1:', '/emoji/1f44d.svg'],
    ]);
    await fireEvent.error(images[0]);
    expect(container.textContent).toBe('ok 🎉  done');
    expect(screen.getAllByRole('img')).toHaveLength(1);
  });
});

describe('BadgeIcon', () => {
  it.each([
    ['/img/badge.png', 'img'],
    ['https://cdn.example/b.png', 'img'],
    ['🐣', 'emoji picture'],
  ])('draws %s as %s', async (icon, want) => {
    const { render } = await import('@testing-library/svelte');
    const BadgeIcon = (await import('./BadgeIcon.svelte')).default;
    const { container } = render(BadgeIcon, { icon, size: 24 });
    if (want === 'img') return expect(container.querySelector('img')?.getAttribute('src')).toBe(icon);
    await vi.waitFor(() => expect(container.querySelector('.glyph img.emoji')?.getAttribute('src')).toBe('/emoji/1f423.svg'));
    expect(container.querySelector('.glyph')?.getAttribute('aria-hidden')).toBe('true');
  });
});

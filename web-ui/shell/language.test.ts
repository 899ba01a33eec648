import { expect, it } from 'vitest';
import { Phrasebook, chooseLanguage, dirFor, phraseMarkdown, substitute } from './language.ts';

it.each([
  [null, 'de-AT', 'de-DE'], [null, 'pt-BR', 'en-US'], [null, 'fr-FR', 'fr-FR'], [null, 'zh-TW', 'zh-CN'], [null, undefined, 'en-US'],
  ['ru-RU', 'de-DE', 'ru-RU'],
])('stored %s, browser %s chooses %s', (stored, browser, want) => expect(chooseLanguage(stored, browser)).toBe(want));

it.each([['ar-EG', 'rtl'], ['he', 'rtl'], ['en-US', 'ltr']] as const)('%s reads %s', (tag, dir) => expect(dirFor(tag)).toBe(dir));

const book = new Phrasebook({
  'en-US': { a: 'A', b: 'B', c: 'C' },
  'de-DE': { a: 'Ä' },
  'ru-RU': { a: 'А' },
  'ru-RU-fallback': { a: 'X', b: 'Б' },
  'en-AR': { a: 'Arr' },
});

it('completes a gap with the fallback table first, then English', () => {
  expect(book.table('de-DE')).toEqual({ a: 'Ä', b: 'B', c: 'C' });
  expect(book.table('ru-RU')).toEqual({ a: 'А', b: 'Б', c: 'C' });
});

it.each([['de-AT', 'Ä'], ['en-GB', 'Arr'], ['ru', 'А'], ['pt-BR', 'A']])('%s looks up by prefix in table order', (tag, want) =>
  expect(book.table(tag).a).toBe(want));

it('substitutes named markers as plain text', () => {
  expect(substitute('{progress}% to Level {level}', { progress: 50, level: 3n })).toBe('50% to Level 3');
  expect(substitute('{missing}', {})).toBe('{missing}');
});

it.each([
  ['## Title', '<h2>Title</h2>'], ['**bold** and __also__', '<strong>bold</strong> and <strong>also</strong>'],
  ['*soft*', '<em>soft</em>'], ['[Qelt](https://qelt.gg)', '<a href="https://qelt.gg">Qelt</a>'],
  ['[https://qelt.gg] now', '<a href="https://qelt.gg">https://qelt.gg</a> now'], ['`code`', '<span class="highlight">code</span>'],
  ['+ item', '<ul><li>item</li></ul>'], ['![cat](/c.png "Cat")', '<img src="/c.png" alt="cat" title="Cat">'],
  ['<b>x</b> [x](javascript:alert(1))', '&lt;b&gt;x&lt;/b&gt; <a href="#">x</a>)'],
])('markdown %s', (md, html) => expect(phraseMarkdown(md)).toBe(html));

it('names the tables a language needs and completes it once they are provided', () => {
  const lazy = new Phrasebook({ 'en-US': { a: 'A', b: 'B' }, 'ru-RU': undefined, 'ru-RU-fallback': undefined, 'de-DE': undefined });
  expect([lazy.sources('ru'), lazy.sources('de-AT'), lazy.sources('pt-BR')]).toEqual([['en-US', 'ru-RU-fallback', 'ru-RU'], ['en-US', 'de-DE'], ['en-US']]);
  expect(lazy.table('ru-RU')).toEqual({ a: 'A', b: 'B' });
  lazy.provide('ru-RU', { a: 'А' });
  lazy.provide('ru-RU-fallback', { b: 'Б' });
  expect([lazy.has('ru-RU'), lazy.has('de-DE')]).toEqual([true, false]);
  expect(lazy.table('ru-RU')).toEqual({ a: 'А', b: 'Б' });
});

// Every text on screen is a phrase, and every complete language has every English phrase with
// the same markers.
import { readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import type { PhraseTable } from './language.ts';

const RAW_TABLES = Object.fromEntries(
  Object.entries(import.meta.glob<PhraseTable>('./phrases/*.json', { eager: true, import: 'default' })).map(([path, table]) => [path.slice('./phrases/'.length, -'.json'.length), table]),
);
const english = RAW_TABLES['en-US'];
const markers = (text: unknown) => [...(typeof text === 'string' ? text : (text as { md: string }).md).matchAll(/\{\w+\}/g)].map((m) => m[0]).sort();

describe.each(['de-DE', 'fr-FR', 'hi-IN', 'ru-RU', 'es-ES', 'zh-CN'])('%s', (tag) => {
  it('has every English key with the same markers', () => {
    const table = RAW_TABLES[tag];
    expect(Object.keys(english).filter((key) => !(key in table))).toEqual([]);
    for (const key of Object.keys(english)) expect(markers(table[key]), key).toEqual(markers(english[key]));
  });
});

it('keeps partial tables to English keys', () => {
  for (const tag of ['ru-RU-fallback', 'en-AR', 'wa-GH']) expect(Object.keys(RAW_TABLES[tag]).filter((key) => !(key in english))).toEqual([]);
});

function svelteFiles(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) return svelteFiles(path);
    return entry.name.endsWith('.svelte') && !entry.name.endsWith('.test.svelte') ? [path] : [];
  });
}

// Text between tags, and text-bearing attributes, must come from phrases ({...}), not literals.
it.each(svelteFiles(join(__dirname)).concat(svelteFiles(join(__dirname, '../shared'))).map((f) => [f.slice(__dirname.length - 5)]))('%s shows only phrases', (file) => {
  let source = readFileSync(join(__dirname, '..', file), 'utf8')
    .replace(/<script[\s\S]*?<\/script>/g, '')
    .replace(/<style[\s\S]*?<\/style>/g, '')
    .replace(/<!--[\s\S]*?-->/g, '');
  // Expressions nest ({$t('k', { v })}); strip the innermost until none are left.
  for (let before = ''; before !== source; ) [before, source] = [source, source.replace(/\{[^{}]*\}/g, '')];
  const texts = [...source.matchAll(/>([^<>]*)</g)].map((m) => m[1].trim()).filter((text) => /\p{L}/u.test(text));
  const attributes = [...source.matchAll(/\b(?:alt|title|placeholder|aria-label)="([^"{]*\p{L}[^"]*)"/gu)].map((m) => m[1]);
  expect([...texts, ...attributes]).toEqual([]);
});

import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { GIF_SEARCH_DELAY_MS, GifSearch, gifItems, gifListAddress } from './gif-search.svelte.ts';

const url = (name: string) => ({ url: `https://static.example/${name}` });
const item = (slug: string, extra: Record<string, unknown> = {}) => ({ id: 7, slug, title: slug, type: 'gif', file: { md: { gif: url(`${slug}.gif`) }, sm: { jpg: url(`${slug}.jpg`) } }, ...extra });
const reply = (...items: unknown[]) => ({ result: true, data: { data: items } });

describe('GIF replies', () => {
  it.each([
    ['an advertisement is dropped', item('x', { type: 'ad' }), undefined],
    ['the still prefers sm, then jpg', item('a', { file: { hd: { jpg: url('hd.jpg') }, sm: { gif: url('sm.gif'), webp: url('sm.webp') }, md: { gif: url('md.gif') } } }), { still: 'https://static.example/sm.webp', animated: 'https://static.example/md.gif' }],
    ['the animation prefers md, then hd, then sm', item('b', { file: { sm: { gif: url('sm.gif') }, hd: { gif: url('hd.gif') } } }), { still: 'https://static.example/sm.gif', animated: 'https://static.example/hd.gif' }],
    ['no still: skipped', item('c', { file: { md: { mp4: url('c.mp4') } } }), undefined],
    ['a script address is passed over', item('d', { file: { sm: { jpg: { url: 'javascript:alert(1)' } }, md: { gif: url('d.gif') } } }), { still: 'https://static.example/d.gif' }],
    ['no slug: named by id', item('', {}), { fileName: '7.gif' }],
    ['a slug with a path in it stays one file name', item('../../etc passwd'), { fileName: '..-..-etc-passwd.gif' }],
  ])('%s', (_what, raw, want) => {
    const [got] = gifItems(reply(raw));
    if (want === undefined) expect(got).toBeUndefined();
    else expect(got).toMatchObject(want);
  });

  it('refuses a reply without the list', () => {
    expect(() => gifItems({ data: {} })).toThrow();
  });

  it('asks trending without a query and searches with one, key and query escaped', () => {
    expect(gifListAddress('http://h/klipy/', 'k', '')).toBe('http://h/klipy/api/v1/k/gifs/trending?per_page=20');
    expect(gifListAddress('http://h', 'a/b', 'cat & dog')).toBe('http://h/api/v1/a%2Fb/gifs/search?q=cat%20%26%20dog&per_page=20');
  });
});

describe('GIF search', () => {
  let getJson: ReturnType<typeof vi.fn<(address: string) => Promise<unknown>>>;
  let s: GifSearch;

  beforeEach(() => {
    vi.useFakeTimers();
    getJson = vi.fn(async (address: string) => reply(item(new URL(address).searchParams.get('q') ?? 'trend')));
    s = new GifSearch({ getJson, base: 'http://h', key: 'k', setTimer: (run, ms) => setTimeout(run, ms), clearTimer: (t) => clearTimeout(t as number) });
    vi.spyOn(console, 'error').mockImplementation(() => {});
  });
  afterEach(() => vi.useRealTimers());

  it('searches once after the pause for the newest text, and an empty text goes back to trending', async () => {
    await s.trending();
    expect(s.items.map((i) => i.title)).toEqual(['trend']);
    s.type('ca');
    await vi.advanceTimersByTimeAsync(GIF_SEARCH_DELAY_MS - 1);
    s.type('cat ');
    await vi.advanceTimersByTimeAsync(GIF_SEARCH_DELAY_MS - 1);
    expect(getJson).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(getJson).toHaveBeenCalledTimes(2);
    expect(s.items.map((i) => i.title)).toEqual(['cat']);
    s.type('');
    await vi.advanceTimersByTimeAsync(GIF_SEARCH_DELAY_MS);
    expect(getJson.mock.lastCall?.[0]).toContain('/trending?');
    expect(s.shownQuery).toBe('');
  });

  it('drops an answer that arrives after newer typing', async () => {
    let answer!: (value: unknown) => void;
    getJson.mockImplementationOnce(() => new Promise((resolve) => (answer = resolve)));
    s.type('old');
    await vi.advanceTimersByTimeAsync(GIF_SEARCH_DELAY_MS);
    s.type('new');
    answer(reply(item('old')));
    await vi.advanceTimersByTimeAsync(0);
    expect(s.items).toEqual([]);
    expect(s.loading).toBe(true);
    await vi.advanceTimersByTimeAsync(GIF_SEARCH_DELAY_MS);
    expect(s.items.map((i) => i.title)).toEqual(['new']);
    expect(s.loading).toBe(false);
  });

  it('shows the failure with an empty grid, and clears it on the next good answer', async () => {
    await s.trending();
    getJson.mockRejectedValueOnce(new Error('HTTP 500'));
    s.type('boom');
    await vi.advanceTimersByTimeAsync(GIF_SEARCH_DELAY_MS);
    expect([s.failed, s.items.length]).toEqual([true, 0]);
    s.type('fine');
    await vi.advanceTimersByTimeAsync(GIF_SEARCH_DELAY_MS);
    expect([s.failed, s.items.length]).toEqual([false, 1]);
  });
});

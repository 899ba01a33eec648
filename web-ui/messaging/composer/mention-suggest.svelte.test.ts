import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { mentionAtCaret } from './composer-text.ts';
import { MentionSuggester, SUGGEST_DELAY_MS, type Suggestion } from './mention-suggest.svelte.ts';

const user = (name: string): Suggestion => ({ key: name, kind: 'user', label: name, detail: `@${name}`, insert: name });

describe('mention suggestions', () => {
  let search: ReturnType<typeof vi.fn<(kind: string, prefix: string) => Promise<Suggestion[]>>>;
  let missing: ReturnType<typeof vi.fn<(kind: string, query: string) => void>>;
  let s: MentionSuggester;

  beforeEach(() => {
    vi.useFakeTimers();
    search = vi.fn(async (_kind: string, prefix: string) => [user(`${prefix}1`), user(`${prefix}2`), user(`${prefix}3`)]);
    missing = vi.fn<(kind: string, query: string) => void>();
    s = new MentionSuggester({ search, missing, setTimer: (run, ms) => setTimeout(run, ms), clearTimer: (t) => clearTimeout(t as number) });
    vi.spyOn(console, 'error').mockImplementation(() => {});
  });
  afterEach(() => vi.useRealTimers());

  it('opens nothing for two letters and asks once, after the pause, for the newest of several', async () => {
    s.update(mentionAtCaret('@a'));
    s.update(mentionAtCaret('@an'));
    expect(s.open).toBe(false);
    s.update(mentionAtCaret('@ann'));
    expect(s.open && s.loading).toBe(true);
    await vi.advanceTimersByTimeAsync(SUGGEST_DELAY_MS - 100);
    s.update(mentionAtCaret('@anni'));
    await vi.advanceTimersByTimeAsync(SUGGEST_DELAY_MS - 1);
    expect(search).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(search.mock.calls).toEqual([['user', 'anni']]);
    expect(s.items.map((i) => i.insert)).toEqual(['anni1', 'anni2', 'anni3']);
  });

  it('ignores an answer to a query no longer being typed', async () => {
    let answer!: (items: Suggestion[]) => void;
    search.mockImplementationOnce(() => new Promise((resolve) => (answer = resolve)));
    s.update(mentionAtCaret('g/qua'));
    await vi.advanceTimersByTimeAsync(SUGGEST_DELAY_MS);
    s.update(mentionAtCaret('g/quad'));
    answer([user('stale')]);
    await vi.advanceTimersByTimeAsync(0);
    expect(s.items).toEqual([]);
    await vi.advanceTimersByTimeAsync(SUGGEST_DELAY_MS);
    expect(search).toHaveBeenLastCalledWith('group', 'quad');
    expect(s.items[0].insert).toBe('quad1');
  });

  it.each([
    ['no one found', () => Promise.resolve([])],
    ['a failure', () => Promise.reject(new Error('down'))],
  ])('closes on %s and marks the mention incomplete', async (_what, answer) => {
    search.mockImplementationOnce(answer);
    s.update(mentionAtCaret('@zzz'));
    await vi.advanceTimersByTimeAsync(SUGGEST_DELAY_MS);
    expect(s.open).toBe(false);
    expect(missing).toHaveBeenCalledWith('user', 'zzz');
  });

  it('moves with wrap-around, picks with Enter, and closes on Escape or a short query', async () => {
    s.update(mentionAtCaret('hey u/bob'));
    await vi.advanceTimersByTimeAsync(SUGGEST_DELAY_MS);
    const key = (k: string, apply = vi.fn()) => [s.key(new KeyboardEvent('keydown', { key: k }), apply), apply] as const;
    key('ArrowUp');
    expect(s.selected).toBe(2);
    key('ArrowDown');
    expect(s.selected).toBe(0);
    key('ArrowDown');
    const [used, apply] = key('Enter');
    expect(used).toBe(true);
    expect(apply).toHaveBeenCalledWith({ length: 5, text: 'u/bob2 ' });
    expect(s.open).toBe(false);

    s.update(mentionAtCaret('@bob'));
    expect(key('Escape')[0]).toBe(true);
    expect(s.open).toBe(false);
    s.update(mentionAtCaret('@bobb'));
    s.update(mentionAtCaret('@b'));
    expect(s.open).toBe(false);
    await vi.advanceTimersByTimeAsync(SUGGEST_DELAY_MS);
    expect(search).toHaveBeenCalledTimes(1);
  });
});

import { describe, expect, it, vi } from 'vitest';
import type { ChatStreamEvent } from '../foundation/operations.ts';
import type { LocalMessage } from './chat-records.ts';
import { ReactionBook } from './reactions.svelte.ts';
import { countsFromWire, pillsOf, toggleMine } from './reactions.ts';

const ME = 1n;
const message = (id: bigint, extra: Partial<LocalMessage> = {}): LocalMessage => ({ id, chat: 9n, author: 2n, content: 'x', created: new Date(0), ...extra });

describe('my reaction', () => {
  it.each([
    ['👍 then 👍 leaves the count where it started', { '👍': 2 }, undefined, ['👍', '👍'], { '👍': 2 }, undefined],
    ['👍 then ❤️ moves one count over', { '👍': 1, '❤️': 1 }, undefined, ['👍', '❤️'], { '👍': 1, '❤️': 2 }, '❤️'],
    ['taking back the last one removes the pill', { '😂': 1 }, '😂', ['😂'], {}, undefined],
    ['a count never goes below zero', {}, '😮', ['👎'], { '👎': 1 }, '👎'],
  ] as const)('%s', (_name, counts, mine, presses, wantCounts, wantMine) => {
    let state: { counts: Readonly<Record<string, number>>; mine: string | undefined } = { counts, mine };
    for (const emoji of presses) state = toggleMine(state.counts, state.mine, emoji);
    expect(state).toEqual({ counts: wantCounts, mine: wantMine });
  });

  it('shows pills in insertion order with my own marked', () => {
    expect(pillsOf({ '😂': 1, '👍': 3 }, '👍')).toEqual([
      { emoji: '😂', count: 1, mine: false },
      { emoji: '👍', count: 3, mine: true },
    ]);
    expect(countsFromWire({ '👍': 2n, '❤️': 0, bad: 'x', '😮': 1 })).toEqual({ '👍': 2, '😮': 1 });
  });
});

describe('ReactionBook', () => {
  function book(fail = false) {
    const api = {
      reactToChatMessage: vi.fn(async () => {
        if (fail) throw new Error('nope');
      }),
      removeMessageReaction: vi.fn(async () => undefined),
    };
    const reactions = new ReactionBook(api, () => ME);
    reactions.merge({ reactionCounts: [{ messageId: 5n, counts: { '👍': 2 } }], myReactions: [{ messageId: 5n, type: '👍' }] });
    return { api, reactions };
  }

  it('calls the server with the toggle and hides the strip until the pointer leaves', async () => {
    const { api, reactions } = book();
    await reactions.react(message(5n), '👍');
    expect(api.removeMessageReaction).toHaveBeenCalledWith({ messageId: 5n });
    expect(reactions.pills(5n)).toEqual([{ emoji: '👍', count: 1, mine: false }]);
    expect(reactions.justReacted).toBe(5n);
    reactions.left(5n);
    expect(reactions.justReacted).toBeUndefined();
    await reactions.react(message(6n, { _pending: true }), '👍');
    expect(api.reactToChatMessage).not.toHaveBeenCalled();
  });

  it('puts the previous state back when the server refuses', async () => {
    const { reactions } = book(true);
    vi.spyOn(console, 'error').mockImplementation(() => {});
    await reactions.react(message(5n), '❤️');
    expect(reactions.pills(5n)).toEqual([{ emoji: '👍', count: 2, mine: true }]);
  });

  it('counts other people once each, following their changes of mind, and ignores my own echo', () => {
    const { reactions } = book();
    const event = (userId: bigint, reactionType?: string): ChatStreamEvent => ({ type: 'reaction', chatId: 9n, messageId: 5n, userId, reactionType });
    reactions.event(event(ME, '👍'));
    reactions.event(event(3n, '😂'));
    reactions.event(event(3n, '😂'));
    reactions.event(event(4n, '😂'));
    reactions.event(event(3n, '👎'));
    expect(reactions.counts.get(5n)).toEqual({ '👍': 2, '😂': 1, '👎': 1 });
    reactions.event(event(3n));
    reactions.event(event(4n));
    expect(reactions.counts.get(5n)).toEqual({ '👍': 2 });
  });
});

import { describe, expect, it } from 'vitest';
import { isExpired, percentOf, pollRequest, readPoll, toggleOption } from './poll.ts';

describe('poll', () => {
  it('shows 0 % for every option of an ended poll nobody voted in', () => {
    const poll = readPoll({ question: 'Q?', options: [{ id: 1, text: 'a' }, { id: 2, text: 'b', votes: 0 }], totalVotes: 0, expiresAt: '2020-01-01T00:00:00Z' })!;
    expect(isExpired(poll)).toBe(true);
    expect(poll.options.map((o) => percentOf(o.votes, poll.totalVotes))).toEqual([0, 0]);
  });

  it.each([
    [1, 3, 33],
    [2, 3, 67],
    [3, 3, 100],
  ])('%i of %i votes is %i %%', (votes, total, want) => expect(percentOf(votes, total)).toBe(want));

  it('reads votes as numbers and remembers my vote; anything else is no poll', () => {
    expect(readPoll({ question: 'Q', options: [{ id: 1, text: 'a', votes: 2n }], totalVotes: 2n, myVote: [1] })).toMatchObject({
      options: [{ id: 1, text: 'a', votes: 2 }],
      totalVotes: 2,
      hasVoted: true,
      expiresAt: undefined,
    });
    expect(readPoll({ options: [] })).toBeUndefined();
    expect(readPoll(undefined)).toBeUndefined();
    expect(isExpired(readPoll({ question: 'Q', options: [], expiresAt: 'not a date' })!)).toBe(false);
  });

  it('keeps one choice in a single-choice poll and toggles in a multiple-choice one', () => {
    expect(toggleOption([1], 2, false)).toEqual([2]);
    expect(toggleOption([1], 2, true)).toEqual([1, 2]);
    expect(toggleOption([1, 2], 1, true)).toEqual([2]);
  });

  it.each([
    ['  Lunch? ', ['Pizza', ' ', 'Soup '], { question: 'Lunch?', options: ['Pizza', 'Soup'] }],
    ['Lunch?', ['Pizza'], undefined],
    ['', ['a', 'b'], undefined],
    ['Lunch?', ['Pizza', 'pizza'], undefined],
  ])('%j with %j makes %j', (question, options, want) => expect(pollRequest(question, options)).toEqual(want));
});

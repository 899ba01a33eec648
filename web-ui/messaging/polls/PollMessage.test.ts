import { fireEvent, render, screen, waitFor } from '@testing-library/svelte';
import { describe, expect, it, vi } from 'vitest';
import { ApiError } from '../../foundation/api-client.ts';
import type { PollApi } from './poll.ts';
import PollMessage from './PollMessage.svelte';

const metadata = { question: 'Lunch?', options: [{ id: 1, text: 'Pizza', votes: 0 }, { id: 2, text: 'Soup', votes: 0 }], totalVotes: 0 };

function api(vote: PollApi['voteChatPoll']): PollApi {
  return { getChatPoll: vi.fn(async () => ({ ...metadata, myVote: [], hasVoted: false })), voteChatPoll: vi.fn(vote) };
}

describe('PollMessage', () => {
  it('votes with the chosen option and shows the shares', async () => {
    const poll = api(async () => ({ success: true, options: [{ id: 1, text: 'Pizza', votes: 0 }, { id: 2, text: 'Soup', votes: 1 }], totalVotes: 1 }));
    render(PollMessage, { messageId: 5n, metadata, api: poll });
    expect(screen.queryByRole('button', { name: 'Vote' })).toBeNull();
    await fireEvent.click(screen.getByRole('button', { name: /Soup/ }));
    await fireEvent.click(screen.getByRole('button', { name: 'Vote' }));
    expect(poll.voteChatPoll).toHaveBeenCalledWith({ messageId: 5n, optionIds: [2] });
    await waitFor(() => expect(screen.getByRole('button', { name: /Soup/ }).textContent).toContain('100%'));
    expect(screen.getByText('1 vote')).toBeTruthy();
  });

  it.each([
    [new ApiError(409, 'Already voted'), 'Already voted'],
    [new ApiError(500, 'boom'), 'Failed to vote'],
  ])('answers %s with "%s"', async (error, text) => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    render(PollMessage, { messageId: 5n, metadata, api: api(async () => Promise.reject(error)) });
    await fireEvent.click(screen.getByRole('button', { name: /Pizza/ }));
    await fireEvent.click(screen.getByRole('button', { name: 'Vote' }));
    expect((await screen.findByRole('alert')).textContent).toBe(text);
    // Only the 409 closes the poll for this person.
    const closed = text === 'Already voted';
    expect(screen.getByRole<HTMLButtonElement>('button', { name: /Pizza/ }).disabled).toBe(closed);
  });
});

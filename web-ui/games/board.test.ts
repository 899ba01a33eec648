import { fireEvent, render } from '@testing-library/svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ApiError } from '../foundation/api-client.ts';
import type { Match, User } from '../foundation/operations.ts';

const api = vi.hoisted(() => ({ placePiece: vi.fn(), shareGameResult: vi.fn() }));
vi.mock('../foundation/api-client.ts', async (original) => ({ ...(await original<object>()), apiClient: api }));

const { default: QuadrexBoard } = await import('./QuadrexBoard.svelte');
const { default: WinPanel } = await import('./WinPanel.svelte');

const ann = { id: 1n, username: 'ann' } as User;
const match = (fields: Partial<Match>): Match => ({ id: 9n, X: 1n, O: 2n, board: '---------0', turn: 1, created: new Date(0), ...fields });
const offered = (container: HTMLElement) =>
  [...container.querySelectorAll('.cell')].map((cell, i) => (cell.getAttribute('aria-disabled') === 'false' ? i : -1)).filter((i) => i >= 0);

beforeEach(() => {
  api.placePiece.mockReset();
  api.shareGameResult.mockReset();
});
afterEach(() => vi.useRealTimers());

describe('QuadrexBoard', () => {
  it('offers the empty cells on the user’s turn and none on the opponent’s', async () => {
    const { container, rerender } = render(QuadrexBoard, { match: match({ board: 'XO-------0', turn: 3 }), user: ann });
    expect(offered(container)).toEqual([2, 3, 4, 5, 6, 7, 8]);
    await rerender({ match: match({ board: 'XO-------0', turn: 3, X: 2n, O: 1n }), user: ann });
    expect(offered(container)).toEqual([]);
  });

  it('places by digit key, waits for the stream, and offers the cells again after a refusal', async () => {
    api.placePiece.mockRejectedValueOnce(new ApiError(409, 'It is not your turn'));
    const { container } = render(QuadrexBoard, { match: match({}), user: ann });
    const cell = container.querySelector<HTMLButtonElement>('.cell[tabindex="0"]')!;
    await fireEvent.keyDown(cell, { key: '3' });
    expect(api.placePiece).toHaveBeenCalledWith({ match: 9n, square: 2 });
    await vi.waitFor(() => expect(container.querySelector('[role="status"]')?.textContent).toBe('It is not your turn'));
    expect(offered(container)).toHaveLength(9);
  });

  it('moves focus between cells with the arrow keys, staying inside the row', async () => {
    const { container } = render(QuadrexBoard, { match: match({}), user: ann });
    const cells = [...container.querySelectorAll<HTMLButtonElement>('.cell')];
    cells[4].focus();
    await fireEvent.keyDown(cells[4], { key: 'ArrowRight' });
    expect(document.activeElement).toBe(cells[5]);
    await fireEvent.keyDown(cells[5], { key: 'ArrowRight' });
    expect(document.activeElement).toBe(cells[5]);
    await fireEvent.keyDown(cells[5], { key: 'ArrowUp' });
    expect(document.activeElement).toBe(cells[2]);
    expect(cells.filter((c) => c.tabIndex === 0)).toEqual([cells[2]]);
  });

  it('moves the pieces down one row 500 ms after a drop', async () => {
    vi.useFakeTimers();
    const { container, rerender } = render(QuadrexBoard, { match: match({ board: 'XO-------0', turn: 3 }), user: ann });
    await rerender({ match: match({ board: '---XOX---0', turn: 4 }), user: ann });
    const tops = () => [...container.querySelectorAll<HTMLElement>('.piece')].map((p) => p.style.top);
    expect(tops()).toEqual(['0%', '0%', '0%']);
    await vi.advanceTimersByTimeAsync(500);
    expect(tops()).toEqual(['33.33%', '33.33%', '33.33%']);
  });
});

describe('WinPanel', () => {
  it.each([
    ['a new share', () => api.shareGameResult.mockResolvedValueOnce(5n), 'Shared!'],
    ['a result shared before (409)', () => api.shareGameResult.mockRejectedValueOnce(new ApiError(409, 'Already shared')), 'Shared!'],
  ])('shows Shared! after %s', async (_name, answer, text) => {
    answer();
    const { getByRole, findByText } = render(WinPanel, { match: match({ winner: 1n, board: 'XXX------1' }), user: ann, onplayagain: () => {} });
    expect(getByRole('heading').textContent).toBe('You won!');
    await fireEvent.click(getByRole('button', { name: 'Share Result' }));
    expect(await findByText(text)).toBeTruthy();
  });

  it('keeps the button for another try after a failure', async () => {
    api.shareGameResult.mockRejectedValueOnce(new ApiError(500, 'boom'));
    const { getByRole, findByText } = render(WinPanel, { match: match({ winner: 2n, board: 'OOO------1' }), user: ann, onplayagain: () => {} });
    expect(getByRole('heading').textContent).toBe('You lost.');
    await fireEvent.click(getByRole('button', { name: 'Share Result' }));
    expect(await findByText('Failed to share')).toBeTruthy();
    expect(getByRole('button', { name: 'Share Result' })).toBeTruthy();
  });
});

import { render } from '@testing-library/svelte';
import { tick } from 'svelte';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { LocalMessage } from './chat-records.ts';
import MessageRow from './MessageRow.svelte';
import { movedIndex, rovingRows } from './roving-rows.ts';

/** Three rows as the chat renders them: the row itself, a reaction button, a link, and a slider that sets its own tabindex. */
function fixture(): HTMLElement {
  const container = document.createElement('div');
  container.innerHTML = ['a', 'b', 'c']
    .map(
      (key) => `<div data-key="${key}"><article class="message" tabindex="${key === 'b' ? 0 : -1}">
        <button>react ${key}</button><a href="https://x.test/${key}">link ${key}</a><div role="slider" tabindex="0">seek ${key}</div>
      </article></div>`,
    )
    .join('');
  document.body.append(container);
  return container;
}

/** What Tab walks through, in order, by the elements' text or row key. */
function tabStops(container: HTMLElement): string[] {
  return [...container.querySelectorAll<HTMLElement>('article, button, a, [tabindex]')]
    .filter((el) => el.tabIndex >= 0)
    .map((el) => (el.tagName === 'ARTICLE' ? `row ${el.parentElement?.dataset.key}` : (el.textContent ?? '').trim()));
}

afterEach(() => {
  document.body.innerHTML = '';
});

describe('one Tab stop for the message list', () => {
  it('keeps only the active row and its controls in the Tab order, also for controls added later, and moves with the active row', async () => {
    const container = fixture();
    const action = rovingRows(container, { active: 'b', item: '.message' });
    expect(tabStops(container)).toEqual(['row b', 'react b', 'link b', 'seek b']);

    // A pill rendered into an inactive row stays out; one in the active row is in.
    for (const key of ['a', 'b']) container.querySelector(`[data-key="${key}"] article`)!.insertAdjacentHTML('beforeend', `<button>pill ${key}</button>`);
    await Promise.resolve();
    expect(tabStops(container)).toEqual(['row b', 'react b', 'link b', 'seek b', 'pill b']);

    // The chat view makes another row the active one: its controls come back as they were.
    container.querySelector<HTMLElement>('[data-key="b"] article')!.tabIndex = -1;
    container.querySelector<HTMLElement>('[data-key="a"] article')!.tabIndex = 0;
    action.update({ active: 'a', item: '.message' });
    expect(tabStops(container)).toEqual(['row a', 'react a', 'link a', 'seek a', 'pill a']);
    expect(container.querySelector('[data-key="a"] [role="slider"]')?.getAttribute('tabindex')).toBe('0');
    expect(container.querySelector('[data-key="a"] button')?.hasAttribute('tabindex')).toBe(false);
    action.destroy();
  });

  it.each([
    [3, 'previous', 10, 2],
    [0, 'previous', 10, 0],
    [9, 'next', 10, 9],
    [4, 'first', 10, 0],
    [4, 'last', 10, 9],
  ] as const)('moves from row %i by %s among %i rows to row %i', (at, move, length, want) => {
    expect(movedIndex(at, move, length)).toBe(want);
  });
});

describe('keys on a message row', () => {
  const message: LocalMessage = { id: 7n, chat: 1n, author: 2n, content: 'hello', created: new Date(0) };
  const row = () => {
    const props = { onMove: vi.fn(), onActions: vi.fn(), onContext: vi.fn() };
    const { container } = render(MessageRow, {
      props: {
        message, author: undefined, own: false, quoted: undefined, quotedAuthor: undefined, seen: false, searchMatch: false,
        currentMatch: false, highlighted: false, background: undefined, files: new Map(), onRetry: () => {}, onDiscard: () => {},
        onQuote: () => {}, reactStrip: true, onReact: () => {}, active: true, ...props,
      },
    });
    return { article: container.querySelector<HTMLElement>('article')!, ...props };
  };
  const press = (target: HTMLElement, key: string, shiftKey = false) => target.dispatchEvent(new KeyboardEvent('keydown', { key, shiftKey, bubbles: true }));

  it.each([
    ['ArrowUp', 'previous'],
    ['ArrowDown', 'next'],
    ['Home', 'first'],
    ['End', 'last'],
  ])('%s on the row moves to the %s row', (key, move) => {
    const { article, onMove } = row();
    press(article, key);
    expect(onMove).toHaveBeenCalledWith(message, move);
  });

  it('opens the action menu with Enter and the context menu with Shift+F10, but leaves keys on its controls alone', async () => {
    const { article, onMove, onActions, onContext } = row();
    expect(article.tabIndex).toBe(0);
    // The quick reactions are drawn once the row is hovered or focused.
    expect(article.querySelector('.react-button')).toBeNull();
    article.focus();
    await tick();
    press(article, 'Enter');
    expect(onActions).toHaveBeenCalledWith(message, article.querySelector('.actions-button'));
    press(article, 'F10', true);
    expect(onContext).toHaveBeenCalledTimes(1);
    const react = article.querySelector<HTMLElement>('.react-button')!;
    press(react, 'ArrowDown');
    press(react, 'Enter');
    expect(onMove).not.toHaveBeenCalled();
    expect(onActions).toHaveBeenCalledTimes(1);
  });
});

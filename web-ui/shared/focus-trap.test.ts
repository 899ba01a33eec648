import { afterEach, expect, it, vi } from 'vitest';
import { focusTrap } from './focus-trap.ts';

function fixture(html: string) {
  document.body.innerHTML = `<button id="opener">open</button><div id="pop">${html}</div><button id="after">after</button>`;
  const opener = document.getElementById('opener')!;
  opener.focus();
  const pop = document.getElementById('pop')!;
  // happy-dom lays nothing out; every element counts as shown.
  for (const el of pop.querySelectorAll<HTMLElement>('*')) el.getClientRects = () => [{}] as unknown as DOMRectList;
  return { opener, pop };
}

const press = (key: string, shiftKey = false) =>
  document.activeElement!.dispatchEvent(new KeyboardEvent('keydown', { key, shiftKey, bubbles: true, cancelable: true }));

afterEach(() => (document.body.innerHTML = ''));

it('focuses the first control, wraps Tab both ways and returns focus on close', () => {
  const { opener, pop } = fixture('<button id="a">a</button><button disabled>x</button><input id="b" />');
  const trap = focusTrap(pop);
  expect(document.activeElement?.id).toBe('a');
  press('Tab', true);
  expect(document.activeElement?.id).toBe('b');
  press('Tab');
  expect(document.activeElement?.id).toBe('a');
  trap.destroy();
  expect(document.activeElement).toBe(opener);
});

it('prefers a marked control, and focuses the container when nothing inside takes focus', () => {
  const marked = fixture('<button>a</button><button id="b" data-autofocus>b</button>');
  const first = focusTrap(marked.pop);
  expect(document.activeElement?.id).toBe('b');
  first.destroy();
  const { pop } = fixture('<p>nothing to press</p>');
  const trap = focusTrap(pop);
  expect(document.activeElement).toBe(pop);
  trap.destroy();
});

it('closes on Escape and leaves focus where a click outside put it', () => {
  const { pop } = fixture('<button id="a">a</button>');
  const onEscape = vi.fn();
  const trap = focusTrap(pop, { onEscape });
  press('Escape');
  expect(onEscape).toHaveBeenCalledOnce();
  document.getElementById('after')!.focus();
  trap.destroy();
  expect(document.activeElement?.id).toBe('after');
});

import { fireEvent, render } from '@testing-library/svelte';
import { describe, expect, it } from 'vitest';
import Avatar from './Avatar.svelte';

const parts = (container: HTMLElement) => ({
  initial: container.querySelector('.initial')?.textContent ?? null,
  img: container.querySelector('img'),
});

describe('Avatar', () => {
  it('shows the initial while the picture loads, then only the picture', async () => {
    const { container } = render(Avatar, { src: 'http://img.test/dev/p/avatar', name: 'émile' });
    const before = parts(container);
    expect(before.initial).toBe('É');
    expect(before.img?.classList.contains('shown')).toBe(false);
    await fireEvent.load(before.img!);
    expect(parts(container).initial).toBeNull();
    expect(parts(container).img?.classList.contains('shown')).toBe(true);
  });

  it('keeps the initial when the picture fails, and starts over for a new address', async () => {
    const { container, rerender } = render(Avatar, { src: 'http://img.test/broken', name: 'bob' });
    await fireEvent.error(parts(container).img!);
    expect(parts(container)).toEqual({ initial: 'B', img: null });
    await rerender({ src: 'http://img.test/fixed', name: 'bob' });
    const again = parts(container);
    expect(again.initial).toBe('B');
    expect(again.img?.getAttribute('src')).toBe('http://img.test/fixed');
    await fireEvent.load(again.img!);
    expect(parts(container).initial).toBeNull();
  });

  it('falls back to the initial when a shown picture reports a failure', async () => {
    const { container } = render(Avatar, { src: 'http://img.test/p', name: 'cleo' });
    await fireEvent.load(parts(container).img!);
    await fireEvent.error(parts(container).img!);
    expect(parts(container)).toEqual({ initial: 'C', img: null });
  });

  it.each([null, undefined, ''])('shows only the initial without an address (%o)', (src) => {
    const { container } = render(Avatar, { src, name: '  ann' });
    expect(parts(container)).toEqual({ initial: 'A', img: null });
  });

  it('is decoration next to a visible name, or an image named by its label', () => {
    const plain = render(Avatar, { src: null, name: 'ann' }).container.firstElementChild!;
    expect(plain.getAttribute('aria-hidden')).toBe('true');
    expect(plain.getAttribute('role')).toBeNull();
    const labelled = render(Avatar, { src: null, name: 'ann', label: 'ann' }).container.firstElementChild!;
    expect(labelled.getAttribute('role')).toBe('img');
    expect(labelled.getAttribute('aria-label')).toBe('ann');
    expect(labelled.hasAttribute('aria-hidden')).toBe(false);
    const pictured = render(Avatar, { src: 'http://img.test/ann', name: 'ann', label: 'ann' });
    expect(pictured.getByAltText('ann')).toHaveAttribute('src', 'http://img.test/ann');
  });
});

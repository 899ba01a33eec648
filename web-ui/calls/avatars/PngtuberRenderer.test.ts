import { fireEvent, render } from '@testing-library/svelte';
import { describe, expect, it } from 'vitest';
import PngtuberRenderer from './PngtuberRenderer.svelte';

const avatar = { id: '1', name: 'bob', mouthClosed: 'http://img.test/closed', mouthOpen: 'http://img.test/open' };

describe('PngtuberRenderer', () => {
  it.each([
    ['closed', 'http://img.test/closed'],
    ['slight', 'http://img.test/closed'],
    ['wide', 'http://img.test/open'],
  ] as const)('shows for %s the picture %s, named by the avatar', (mouthState, src) => {
    const { container } = render(PngtuberRenderer, { avatar, mouthState });
    const img = container.querySelector('img')!;
    expect([img.getAttribute('src'), img.getAttribute('alt')]).toEqual([src, 'bob']);
  });

  it.each<[string | null, string]>([
    ['http://img.test/profile', 'the profile picture'],
    [null, 'the first letter'],
  ])('replaces an avatar picture that fails to load with %s (%s)', async (fallbackPicture) => {
    const { container } = render(PngtuberRenderer, { avatar, fallbackPicture });
    await fireEvent.error(container.querySelector('img')!);
    if (fallbackPicture) expect(container.querySelector('img')?.getAttribute('src')).toBe(fallbackPicture);
    else expect([container.querySelector('img'), container.querySelector('[role="img"]')?.textContent]).toEqual([null, 'B']);
  });
});

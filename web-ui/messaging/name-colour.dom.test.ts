import { expect, it } from 'vitest';
import { followBackground } from './name-colour.ts';

it('reads the background behind the chat again when the theme changes under it', async () => {
  document.body.innerHTML = '<div class="pane" style="background-color: rgb(255, 255, 255)"><section class="chat"></section></div>';
  const pane = document.querySelector<HTMLElement>('.pane')!;
  const seen: unknown[] = [];
  const stop = followBackground(document.querySelector<HTMLElement>('.chat')!, (rgb) => seen.push(rgb));
  // Stands in for the theme's stylesheet, which follows the attribute.
  pane.style.backgroundColor = 'rgb(11, 16, 32)';
  document.documentElement.setAttribute('data-mode', 'dark');
  await Promise.resolve();
  stop();
  document.documentElement.setAttribute('data-mode', 'light');
  await Promise.resolve();
  expect(seen).toEqual([[255, 255, 255], [11, 16, 32]]);
});

import { expect, it } from 'vitest';
import { followBackground, nameSurface } from './name-colour.ts';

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

it('fits names to the tint of a hovered or focused row when that is the harder surface', () => {
  document.body.innerHTML = '<div class="pane" style="background-color: rgb(245, 247, 251); --surface-hover: rgba(0, 0, 0, 0.06)"><section class="chat"></section></div>';
  const chat = document.querySelector<HTMLElement>('.chat')!;
  nameSurface(chat)!.forEach((v, i) => expect(v).toBeCloseTo([245, 247, 251][i] * 0.94));
  expect(chat.children).toHaveLength(0);
  // A tint that leans away from the middle (lighter on a light list) is not the harder one.
  document.querySelector<HTMLElement>('.pane')!.style.setProperty('--surface-hover', 'rgba(255, 255, 255, 0.5)');
  expect(nameSurface(chat)).toEqual([245, 247, 251]);
});

import { expect, it } from 'vitest';
import { placePopover } from './popover-place.ts';

const view = { width: 1000, height: 800 };
const size = { width: 320, height: 400 };

it.each([
  // The composer at the bottom: plenty of room above.
  ['room above', { top: 700, bottom: 740, left: 100 }, { below: false, shift: 0 }],
  // A short window or a button near the top: more room below.
  ['no room above', { top: 120, bottom: 160, left: 100 }, { below: true, shift: 0 }],
  // Too little either way: the side with more room.
  ['little room either way, more above', { top: 390, bottom: 430, left: 100 }, { below: false, shift: 0 }],
  ['little room either way, more below', { top: 350, bottom: 390, left: 100 }, { below: true, shift: 0 }],
  // Near the right edge it moves left to stay inside; near the left edge it never leaves it.
  ['at the right edge', { top: 700, bottom: 740, left: 900 }, { below: false, shift: -228 }],
  ['at the left edge', { top: 700, bottom: 740, left: 2 }, { below: false, shift: 6 }],
])('%s', (_what, anchor, want) => {
  expect(placePopover(anchor, size, view)).toEqual(want);
});

import { expect, it } from 'vitest';
import { placePopover, scrollForTrackClick, scrollThumb } from './popover-geometry.ts';

const viewport = { width: 1000, height: 800 };
const size = { width: 300, height: 400 };

it.each([
  ['centred below', { left: 450, top: 100, width: 100, height: 40 }, { left: 350, top: 152, side: 'below', arrowPercent: 50 }],
  ['kept inside on the left', { left: 0, top: 100, width: 40, height: 40 }, { left: 12, top: 152, side: 'below', arrowPercent: 10 }],
  ['kept inside on the right', { left: 960, top: 100, width: 40, height: 40 }, { left: 688, top: 152, side: 'below', arrowPercent: 90 }],
  ['flipped above near the bottom', { left: 450, top: 700, width: 100, height: 40 }, { left: 350, top: 288, side: 'above', arrowPercent: 50 }],
  ['arrow off-centre', { left: 40, top: 100, width: 40, height: 40 }, { left: 12, top: 152, side: 'below', arrowPercent: (48 / 300) * 100 }],
])('%s', (_, anchor, want) => expect(placePopover(anchor, size, viewport)).toEqual(want));

it('sizes and moves the scrollbar thumb', () => {
  expect(scrollThumb(500, 500, 1000, 0)).toEqual({ height: 250, offset: 0 });
  expect(scrollThumb(500, 500, 1000, 500)).toEqual({ height: 250, offset: 250 });
  expect(scrollThumb(500, 500, 100_000, 0).height).toBe(30);
  expect(scrollForTrackClick(250, 500, 500, 1000)).toBe(250);
});

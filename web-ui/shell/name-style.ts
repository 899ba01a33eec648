// How a user's display name is painted: a plain colour, or a gradient when two colours differ,
// plus an optional animated effect.
import type { User } from '../foundation/operations.ts';

function colour(value: string | undefined): string | undefined {
  if (!value) return undefined;
  return /^[0-9a-f]{3,8}$/i.test(value) ? `#${value}` : /^#[0-9a-f]{3,8}$/i.test(value) ? value : undefined;
}

export function nameStyle(user: Pick<User, 'nameColor' | 'nameColor2' | 'nameGradientDirection' | 'nameEffect'>): { style: string; effectClass: string } {
  const first = colour(user.nameColor);
  const second = colour(user.nameColor2);
  const wanted = user.nameGradientDirection ?? '';
  const direction = /^to (left|right|top|bottom)( (left|right|top|bottom))?$|^\d{1,3}deg$/.test(wanted) ? wanted : 'to right';
  let style = '';
  if (first && second && first.toLowerCase() !== second.toLowerCase()) {
    style = `background: linear-gradient(${direction}, ${first}, ${second}); -webkit-background-clip: text; background-clip: text; color: transparent;`;
  } else if (first) {
    style = `color: ${first};`;
  }
  const effect = user.nameEffect;
  return { style, effectClass: effect === 'glow' || effect === 'shimmer' || effect === 'rainbow' ? `name-${effect}` : '' };
}

// The call view's pure rules: header texts, grid layout, focus, the camera inset's geometry.

import type { ParticipantInfo } from './call-types.ts';

type Phrase = (key: string, values?: Record<string, string | number>) => string;

/** The ringing line for the users being rung. */
export function ringingText(t: Phrase, names: readonly string[]): string {
  if (names.length === 0) return t('callViewRinging');
  if (names.length === 1) return t('callViewRingingName', { name: names[0] });
  if (names.length === 2) return t('callViewRingingTwo', { name1: names[0], name2: names[1] });
  return t('callViewRingingMany', { name: names[0], count: names.length - 1 });
}

/** Call duration: h:mm:ss from an hour on, else m:ss. */
export function formatElapsed(seconds: number): string {
  const whole = Math.max(0, Math.floor(seconds));
  const h = Math.floor(whole / 3600);
  const m = Math.floor((whole % 3600) / 60);
  const s = String(whole % 60).padStart(2, '0');
  return h > 0 ? `${h}:${String(m).padStart(2, '0')}:${s}` : `${m}:${s}`;
}

export type GridClass = 'grid1' | 'grid2' | 'grid3' | 'grid4' | 'grid6' | 'gridMany';

/** Layout class for n tiles (the user's own included). */
export function gridClass(n: number): GridClass {
  if (n <= 1) return 'grid1';
  if (n <= 4) return `grid${n}` as GridClass;
  if (n <= 6) return 'grid6';
  return 'gridMany';
}

/** First letter of each word, upper case, at most two. */
export function initials(name: string): string {
  return name
    .split(' ')
    .filter(Boolean)
    .slice(0, 2)
    .map((word) => (Array.from(word)[0] ?? '').toUpperCase())
    .join('');
}

export interface Focus {
  identity: string;
  kind: 'camera' | 'screen';
}

/**
 * Re-applies the focus rules after the sharers or participants changed: a screen focus ends with
 * the share, a focus on someone who left ends, and a new share takes the focus unless the user
 * dismissed focusing.
 */
export function nextFocus(
  focus: Focus | undefined,
  dismissed: boolean,
  sharers: readonly ParticipantInfo[],
  present: ReadonlySet<string>,
): { focus: Focus | undefined; dismissed: boolean } {
  if (sharers.length === 0) {
    return { focus: focus?.kind === 'screen' ? undefined : focus && present.has(focus.identity) ? focus : undefined, dismissed: false };
  }
  if (focus && !present.has(focus.identity)) focus = undefined;
  if (focus?.kind === 'screen' && !sharers.some((s) => s.identity === focus?.identity)) focus = undefined;
  if (!focus && !dismissed) focus = { identity: sharers[0].identity, kind: 'screen' };
  return { focus, dismissed };
}

export interface Inset {
  x: number;
  y: number;
  w: number;
}

export const INSET_START: Inset = { x: 0.72, y: 0.7, w: 0.24 };

/** Keeps the 16:9 camera inset between 0.12 and 0.5 of the area's width and inside the area. */
export function normaliseInset(inset: Inset, areaWidth: number, areaHeight: number): Inset {
  const w = Math.min(0.5, Math.max(0.12, inset.w));
  const h = areaHeight > 0 ? (w * areaWidth) / (16 / 9) / areaHeight : 0;
  const clamp = (v: number, max: number) => Math.min(Math.max(0, max), Math.max(0, v));
  return { x: clamp(inset.x, 1 - w), y: clamp(inset.y, 1 - h), w };
}

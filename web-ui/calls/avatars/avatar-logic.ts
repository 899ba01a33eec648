// PNGTuber avatars: which picture a mouth state shows, the bobbing offset, the settings the
// renderer and the analyser read (with the defaults of an avatar that has none), and the avatar
// carried in a participant's metadata.
import type { PngtuberAvatar } from '../../foundation/operations.ts';

export type MouthState = 'closed' | 'slight' | 'open' | 'wide';
export const MOUTH_STATES: readonly MouthState[] = ['closed', 'slight', 'open', 'wide'];

/** The avatar as it arrives: from the platform, or from a participant's metadata (ids and dates as text). */
export type AvatarRecord = Omit<PngtuberAvatar, 'id' | 'creator' | 'created' | 'updated'> & { id: bigint | string; creator?: bigint | string };

export interface Thresholds {
  slight: number;
  open: number;
  wide: number;
}

export const DEFAULT_THRESHOLDS: Thresholds = { slight: 0.15, open: 0.35, wide: 0.6 };

/** The picture of a mouth state, falling back toward the closed mouth. */
export function pictureFor(avatar: AvatarRecord, state: MouthState): string | undefined {
  switch (state) {
    case 'wide':
      return avatar.mouthWide || avatar.mouthOpen || avatar.mouthClosed || undefined;
    case 'open':
      return avatar.mouthOpen || avatar.mouthClosed || undefined;
    case 'slight':
      return avatar.mouthSlight || avatar.mouthClosed || undefined;
    default:
      return avatar.mouthClosed || undefined;
  }
}

export interface Look {
  bounce: { amplitude: number; speed: number } | undefined;
  scale: number;
  sensitivity: number;
  thresholds: Thresholds;
}

const finite = (value: unknown, fallback: number) => (typeof value === 'number' && Number.isFinite(value) ? value : fallback);

/**
 * The renderer's and the analyser's reading of the settings. No settings at all: every default,
 * bobbing on. Settings present: a missing `bounce` means no bobbing, a missing or zero scale is 1.
 */
export function lookOf(avatar: AvatarRecord): Look {
  const settings = avatar.settings;
  const thresholds = { ...DEFAULT_THRESHOLDS, ...Object.fromEntries(Object.entries(settings?.thresholds ?? {}).filter(([, v]) => typeof v === 'number' && Number.isFinite(v))) };
  if (!settings) return { bounce: { amplitude: 3, speed: 0.8 }, scale: 1, sensitivity: 1, thresholds };
  const bounce = settings.bounce?.enabled ? { amplitude: finite(settings.bounce.amplitude, 3), speed: finite(settings.bounce.speed, 0.8) } : undefined;
  const scale = finite((settings as { scale?: unknown }).scale, 1) || 1;
  return { bounce, scale, sensitivity: finite(settings.sensitivity, 1), thresholds };
}

/** Vertical offset in pixels `seconds` after the bobbing started. */
export function bounceOffset(seconds: number, bounce: { amplitude: number; speed: number }): number {
  return Math.sin(seconds * bounce.speed * 2 * Math.PI) * bounce.amplitude;
}

/** The avatar a participant's metadata carries under `pngtuber`, if any; broken metadata has none. */
export function avatarFromMetadata(metadata: string | undefined): AvatarRecord | undefined {
  if (!metadata) return undefined;
  try {
    const value = (JSON.parse(metadata) as { pngtuber?: unknown }).pngtuber;
    if (!value || typeof value !== 'object') return undefined;
    const avatar = value as AvatarRecord;
    return typeof avatar.mouthClosed === 'string' && typeof avatar.name === 'string' ? avatar : undefined;
  } catch {
    return undefined;
  }
}

// Pure rules of the video player: times as text, seeking by keys and digits, the volume slider,
// the settings menu's choices, and where a playback id is streamed from.
import { platformSettings } from '../../foundation/settings.ts';

export const SPEEDS = [0.25, 0.5, 0.75, 1, 1.25, 1.5, 1.75, 2] as const;
export const QUALITIES = ['auto', '1080p', '720p', '480p', '360p'] as const;
export type Quality = (typeof QUALITIES)[number];
export type SettingsPage = 'main' | 'speed' | 'captions' | 'quality';

/** Controls hide this long after the last pointer move, key or touch while playing. */
export const HIDE_CONTROLS_MS = 3000;
/** What the J and L keys skip. */
export const KEY_SKIP_S = 10;
/** What the seek actions skip. */
export const ACTION_SKIP_S = 5;
export const VOLUME_STEP = 0.1;

/** Minutes, a colon and two-digit seconds; "0:00" for a time that is not known. */
export function formatTime(seconds: number): string {
  if (!Number.isFinite(seconds) || seconds < 0) return '0:00';
  const whole = Math.floor(seconds);
  return `${Math.floor(whole / 60)}:${String(whole % 60).padStart(2, '0')}`;
}

/** `current + delta`, kept within 0 and the duration (when known). */
export function seekBy(current: number, delta: number, duration: number): number {
  const target = Math.max(0, current + delta);
  return Number.isFinite(duration) && duration > 0 ? Math.min(target, duration) : target;
}

/** Digit n jumps to n tenths of the duration. */
export function digitSeek(digit: number, duration: number): number {
  return Number.isFinite(duration) && duration > 0 ? (duration * digit) / 10 : 0;
}

/** The fraction of the bar at `x` within a bar starting at `left` and `width` wide, in 0–1. */
export function barFraction(x: number, left: number, width: number): number {
  return width > 0 ? clamp01((x - left) / width) : 0;
}

/** The volume at height `y` in a vertical slider from `top` (volume 1) down `height` pixels (volume 0). */
export function volumeAt(y: number, top: number, height: number): number {
  return height > 0 ? clamp01(1 - (y - top) / height) : 0;
}

export function clamp01(value: number): number {
  return Math.min(1, Math.max(0, value));
}

/** The volume icon's form: muted or silent, quiet (below half), loud. */
export function volumeIcon(volume: number, muted: boolean): 'muted' | 'low' | 'high' {
  if (muted || volume === 0) return 'muted';
  return volume < 0.5 ? 'low' : 'high';
}

/** Phrase key and values for a speed: 1 reads "Normal", the others as the number and "x". */
export function speedText(speed: number): { key: 'videoSpeedNormal' | 'videoSpeedTimes'; values?: { speed: number } } {
  return speed === 1 ? { key: 'videoSpeedNormal' } : { key: 'videoSpeedTimes', values: { speed } };
}

/** iPad, iPhone, iPod, or a "MacIntel" with more than one touch point (an iPad asking for desktop pages). */
export function isTouchDevice(platform: string, maxTouchPoints: number): boolean {
  return /^(iPad|iPhone|iPod)/.test(platform) || (platform === 'MacIntel' && maxTouchPoints > 1);
}

/** Whether a key event comes from a place that takes text (the player's keys leave it alone). */
export function typingTarget(target: EventTarget | null): boolean {
  if (!target || typeof (target as Element).closest !== 'function') return false;
  const element = target as HTMLElement;
  return element.isContentEditable || element.closest('input, textarea, select, [contenteditable="true"]') !== null;
}

export interface VideoSources {
  /** Where playlists live: `<stream>/<playback id>.m3u8`. */
  stream: string;
  /** Where posters live: `<poster>/<playback id>/thumbnail.jpg`. */
  poster: string;
}

export const HOSTED_VIDEOS: VideoSources = { stream: 'https://stream.mux.com', poster: 'https://image.mux.com' };

/**
 * Where videos come from for a platform origin: the local development platform (plain http on a
 * loopback address) serves its own under "/video"; every other origin uses the video host.
 */
export function videoSourcesFor(platformUrl: string): VideoSources {
  const local = /^http:\/\/(127\.0\.0\.1|localhost|\[::1\])(:\d{1,5})?$/.exec(platformUrl.replace(/\/+$/, ''));
  return local ? { stream: `${local[0]}/video`, poster: `${local[0]}/video` } : HOSTED_VIDEOS;
}

// Playback ids come from other users' records: one plain path segment, nothing else.
const PLAYBACK_ID = /^[A-Za-z0-9_-]{1,128}$/;

/** The HLS playlist and poster of a playback id, or null for an id that is not one. */
export function videoAddress(playbackId: string, from: VideoSources = videoSourcesFor(platformSettings.platformUrl)): { playlist: string; poster: string } | null {
  if (!PLAYBACK_ID.test(playbackId)) return null;
  return { playlist: `${from.stream}/${playbackId}.m3u8`, poster: `${from.poster}/${playbackId}/thumbnail.jpg` };
}

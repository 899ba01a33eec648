// The one mini player of the app: a video that keeps playing in a small floating box while the
// user moves around, until they close it or go back to its post.
import type { HlsPlayback } from './hls-source.ts';

export interface Popout {
  postId: bigint;
  playbackId: string;
  /** Where the video was when it left its post (seconds). */
  currentTime: number;
  aspectRatio: string;
  /** The address of the post the video belongs to. */
  originalPath: string;
}

/** A playing video element on its way between a post's player and the mini player. */
export interface Carried {
  video: HTMLVideoElement;
  playback: HlsPlayback;
  postId: bigint;
  playbackId: string;
}

export class MiniPlayerState {
  popout = $state<Popout | null>(null);
  minimized = $state(false);
  /** Set on the way back to the post: the post's player picks the video up from here. */
  private resume: { postId: bigint; playbackId: string; time: number } | null = null;
  private carried: Carried | null = null;

  /** Leaves a video element for the next player of the same video to take (one at a time). */
  carry(carried: Carried): void {
    if (this.carried && this.carried.video !== carried.video) {
      this.carried.playback.destroy();
      this.carried.video.remove();
    }
    this.carried = carried;
  }

  /** The element left for this video, once; null when there is none. */
  takeCarried(postId: bigint | undefined, playbackId: string): Carried | null {
    const carried = this.carried;
    if (!carried || carried.postId !== postId || carried.playbackId !== playbackId) return null;
    this.carried = null;
    return carried;
  }

  start(popout: Popout): void {
    this.popout = popout;
    this.minimized = false;
  }

  close(): void {
    this.popout = null;
    this.minimized = false;
  }

  toggleMinimize(): void {
    this.minimized = !this.minimized;
  }

  minimize(): void {
    this.minimized = true;
  }

  maximize(): void {
    this.minimized = false;
  }

  /** Closes the mini player and leaves its place for the post's own player to continue from. */
  handBack(time: number): Popout | null {
    const popout = this.popout;
    if (popout) this.resume = { postId: popout.postId, playbackId: popout.playbackId, time };
    this.close();
    return popout;
  }

  /** The time a post's player should continue from, once; undefined when it was not handed back. */
  takeResume(postId: bigint | undefined, playbackId: string): number | undefined {
    const resume = this.resume;
    if (!resume || resume.postId !== postId || resume.playbackId !== playbackId) return undefined;
    this.resume = null;
    return resume.time;
  }
}

export const miniPlayer = new MiniPlayerState();

/** A `videoPopoutReady` payload, checked: any view may raise the event. */
export function toPopout(value: unknown): Popout | null {
  if (!value || typeof value !== 'object') return null;
  const v = value as Record<string, unknown>;
  if (typeof v.postId !== 'bigint' || typeof v.playbackId !== 'string' || typeof v.originalPath !== 'string' || !v.originalPath.startsWith('/')) return null;
  const currentTime = typeof v.currentTime === 'number' && Number.isFinite(v.currentTime) && v.currentTime >= 0 ? v.currentTime : 0;
  const aspectRatio = typeof v.aspectRatio === 'string' && /^\d+(\.\d+)? \/ \d+(\.\d+)?$/.test(v.aspectRatio) ? v.aspectRatio : '16 / 9';
  return { postId: v.postId, playbackId: v.playbackId, currentTime, aspectRatio, originalPath: v.originalPath };
}

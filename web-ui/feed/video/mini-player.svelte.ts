// The one mini player of the app: a video that keeps playing in a small floating box while the
// user moves around, until they close it or go back to its post.

export interface Popout {
  postId: bigint;
  playbackId: string;
  /** Where the video was when it left its post (seconds). */
  currentTime: number;
  aspectRatio: string;
  /** The address of the post the video belongs to. */
  originalPath: string;
}

export class MiniPlayerState {
  popout = $state<Popout | null>(null);
  minimized = $state(false);
  /** Set on the way back to the post: the post's player picks the video up from here. */
  private resume: { postId: bigint; playbackId: string; time: number } | null = null;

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

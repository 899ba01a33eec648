// Where a reader is in a playlist: the position goes to the platform 5 s after the playback time
// last moved, and at once on every pause. Failures do not matter to the reader and are dropped.

export interface PlaylistContext {
  playlistId: bigint;
  itemId?: bigint;
  position?: number;
}

export interface ProgressApi {
  savePlaylistProgress(request: { playlistId: bigint; itemId?: bigint; postId?: bigint; position?: number; videoTime?: number }): Promise<unknown>;
}

export const SAVE_AFTER_MS = 5000;

/** The playlist context in an in-app path's query ("?playlist=…&item=…&pos=…"), if any. */
export function playlistFromPath(path: string): PlaylistContext | undefined {
  const query = path.includes('?') ? new URLSearchParams(path.slice(path.indexOf('?') + 1)) : undefined;
  const id = (name: string) => {
    const value = query?.get(name);
    return value && /^\d{1,20}$/.test(value) ? BigInt(value) : undefined;
  };
  const playlistId = id('playlist');
  if (playlistId === undefined) return undefined;
  const pos = Number(query?.get('pos'));
  return { playlistId, itemId: id('item'), position: Number.isInteger(pos) && pos >= 0 ? pos : undefined };
}

export class ProgressSaver {
  private timer: ReturnType<typeof setTimeout> | undefined;

  constructor(
    private readonly api: ProgressApi,
    private readonly context: PlaylistContext,
    private readonly postId: bigint,
  ) {}

  timeChanged(seconds: number): void {
    clearTimeout(this.timer);
    this.timer = setTimeout(() => this.save(seconds), SAVE_AFTER_MS);
  }

  paused(seconds: number): void {
    clearTimeout(this.timer);
    this.save(seconds);
  }

  stop(): void {
    clearTimeout(this.timer);
  }

  private save(videoTime: number): void {
    const { playlistId, itemId, position } = this.context;
    this.api.savePlaylistProgress({ playlistId, itemId, postId: this.postId, position, videoTime: Math.max(0, videoTime) }).catch(() => {});
  }
}

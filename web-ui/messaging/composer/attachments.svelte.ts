// Image attachments of one message: each file is authorised, posted to the image host, awaited
// until the platform reports it ready and confirmed. A failed upload stays in the list with Retry,
// so a message never leaves without a picture its author meant to send.
import type { FileRecord } from '../../foundation/operations.ts';

export type AttachmentStatus = 'uploading' | 'ready' | 'failed';

export interface Attachment {
  key: number;
  name: string;
  file: File;
  status: AttachmentStatus;
  /** 0–100 while the bytes go out. */
  progress: number;
  fileId?: bigint;
  /** Order in which uploads became ready: the message lists its attachments in that order. */
  readyAt?: number;
  /** The attachment this one is an edit of: it leaves once this one is ready. */
  replaces?: number;
}

export interface UploadDeps {
  authorize(): Promise<{ id: bigint; url: string }>;
  /** Posts the file as form part "file"; rejects on a status outside 2xx or on abort. */
  post(url: string, file: File, progress: (percent: number) => void, signal: AbortSignal): Promise<void>;
  /** Resolves with the file record once the platform reports the file ready. */
  awaitFile(id: bigint, signal: AbortSignal): Promise<FileRecord>;
  confirm(id: bigint): Promise<void>;
  /** Makes an oversized image small enough (or hands it back when it is fine). */
  shrink(file: File): Promise<File>;
  fileReady?(record: FileRecord): void;
}

/** The Platform API takes at most this many attachments on one message. */
export const MAX_ATTACHMENTS = 10;

export class AttachmentUploads {
  items = $state<Attachment[]>([]);
  private next = 1;
  private readyCount = 0;
  // Not shown anywhere: plain bookkeeping of the uploads in flight.
  // eslint-disable-next-line svelte/prefer-svelte-reactivity
  private aborts = new Map<number, AbortController>();

  constructor(private readonly deps: UploadDeps) {}

  get uploading(): boolean {
    return this.items.some((a) => a.status === 'uploading');
  }

  get failed(): boolean {
    return this.items.some((a) => a.status === 'failed');
  }

  /** Ids of the ready attachments, in the order they became ready. */
  get readyIds(): bigint[] {
    return this.items
      .filter((a) => a.status === 'ready' && a.fileId !== undefined)
      .sort((a, b) => (a.readyAt ?? 0) - (b.readyAt ?? 0))
      .map((a) => a.fileId as bigint);
  }

  /** Room left under the Platform API's limit. */
  get room(): number {
    return MAX_ATTACHMENTS - this.items.length;
  }

  /** Adds files and starts them; `oneByOne` waits for each before the next (the file chooser). */
  async add(files: File[], oneByOne = false): Promise<void> {
    const keys = files.slice(0, Math.max(0, this.room)).map((file) => {
      const key = this.next++;
      this.items.push({ key, name: file.name || 'image', file, status: 'uploading', progress: 0 });
      return key;
    });
    if (oneByOne) for (const key of keys) await this.upload(key);
    else await Promise.all(keys.map((key) => this.upload(key)));
  }

  /** Uploads an edit of attachment `key`; the old one stays until the edit is ready. */
  replace(key: number, file: File): Promise<void> {
    if (!this.find(key)) return this.add([file]);
    const next = this.next++;
    this.items.push({ key: next, name: file.name || 'image', file, status: 'uploading', progress: 0, replaces: key });
    return this.upload(next);
  }

  retry(key: number): Promise<void> {
    const item = this.find(key);
    if (!item || item.status !== 'failed') return Promise.resolve();
    item.status = 'uploading';
    item.progress = 0;
    return this.upload(key);
  }

  /** Drops an attachment; one still uploading is cancelled. */
  remove(key: number): void {
    this.aborts.get(key)?.abort();
    this.aborts.delete(key);
    this.items = this.items.filter((a) => a.key !== key);
  }

  /** After sending: the list starts empty again. */
  clear(): void {
    for (const abort of this.aborts.values()) abort.abort();
    this.aborts.clear();
    this.items = [];
  }

  private find(key: number): Attachment | undefined {
    return this.items.find((a) => a.key === key);
  }

  private async upload(key: number): Promise<void> {
    const start = this.find(key);
    if (!start) return;
    const abort = new AbortController();
    this.aborts.set(key, abort);
    try {
      const file = await this.deps.shrink(start.file);
      if (abort.signal.aborted) return;
      const slot = await this.deps.authorize();
      if (abort.signal.aborted) return;
      await this.deps.post(slot.url, file, (percent) => {
        const item = this.find(key);
        if (item) item.progress = Math.max(item.progress, Math.min(100, Math.round(percent)));
      }, abort.signal);
      if (abort.signal.aborted) return;
      const ready = this.deps.awaitFile(slot.id, abort.signal);
      // Settled below either way; a failed confirm must not leave it unheard.
      ready.catch(() => {});
      await this.deps.confirm(slot.id);
      const record = await ready;
      if (abort.signal.aborted) return;
      this.deps.fileReady?.(record);
      const item = this.find(key);
      if (!item) return;
      item.status = 'ready';
      item.progress = 100;
      item.fileId = slot.id;
      item.readyAt = ++this.readyCount;
      if (item.replaces !== undefined) this.remove(item.replaces);
    } catch (err) {
      if (abort.signal.aborted) return;
      console.error('Failed to upload image:', err);
      const item = this.find(key);
      if (item) item.status = 'failed';
    } finally {
      if (this.aborts.get(key) === abort) this.aborts.delete(key);
    }
  }
}

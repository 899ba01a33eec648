// What the post creator holds and does: text and attachments, then draft → uploads → publish.
// Nothing the user wrote or attached is dropped by a failure: a refused draft returns to editing
// with the service's text; a failed upload or publish keeps the draft and offers Retry.
import type { FileRecord, Post, UploadSlot } from '../../foundation/operations.ts';
import type { PendingPost } from './pending-post.ts';
import { ATTACHMENT_TYPES, IMAGE_LIMIT_BYTES, IMAGE_TYPES, VIDEO_LIMIT_BYTES, VIDEO_MAX_SECONDS } from '../../shared/upload-limits.ts';

export type AttachmentKind = 'image' | 'video';
/** local: chosen, not sent; preparing: being shrunk or measured; processing: sent, waiting for the service. */
export type AttachmentState = 'preparing' | 'local' | 'uploading' | 'processing' | 'ready' | 'failed';

export interface Attachment {
  key: number;
  file: File;
  kind: AttachmentKind;
  state: AttachmentState;
  /** 0–100 while the bytes go out. */
  percent: number;
  /** Why the upload failed, as the service or the client put it. */
  error?: string;
  /** A picture of it: the image itself, or a video's frame at 0.1 s. */
  preview?: string;
  slot?: UploadSlot;
  record?: FileRecord;
}

/** Where a post can go: the author's profile (no group) or one of their groups. */
export interface Destination {
  group?: bigint;
  name: string;
  picture?: string | null;
}

export type Phase = 'editing' | 'drafting' | 'uploading' | 'finalizing' | 'stalled';

/** Why a chosen file cannot be attached, before anything is sent. */
export type Refusal = { file: string; reason: 'type' | 'empty' | 'tooBig' | 'tooLong' | 'unreadable' };

export interface DraftRequest {
  body?: string;
  attachments: { filename: string; type: (typeof ATTACHMENT_TYPES)[number]; size: number }[];
  replyTo?: bigint;
  echoing?: bigint;
  group?: bigint;
}

export interface PostingDeps {
  draftPost(request: DraftRequest): Promise<{ id?: bigint; packs?: UploadSlot[]; error?: string }>;
  finalizePost(request: { id: bigint }): Promise<Post>;
  track(action: 'post_create' | 'error', data: Record<string, unknown>): void;
  /** Shrinks an image above the image host's limit (resolves with it unchanged otherwise). */
  shrink(file: File): Promise<File>;
  /** A picture of the file (data URL or object URL) and, for a video, its length in seconds. */
  preview(file: File, kind: AttachmentKind): Promise<{ url?: string; seconds?: number }>;
  /** Sends the bytes to the slot (and confirms an image); percent 0–100. */
  upload(slot: UploadSlot, file: File, kind: AttachmentKind, signal: AbortSignal, onPercent: (percent: number) => void): Promise<void>;
  awaitFile(id: bigint, signal: AbortSignal): Promise<FileRecord>;
  /** Keeps a submitted post (files included) until it is published or let go, for Resume after a restart. */
  keep?(post: PendingPost | undefined): void;
}

/** A failure text for the user: the service's own words where it gave some. */
function reasonOf(err: unknown): string {
  if (err instanceof Error && err.message) return err.message;
  return String(err);
}

/** The written text as a post body: markup characters kept as text, line breaks as breaks. */
export function bodyHtml(text: string): string {
  const escaped = text.trim().replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
  return escaped.replace(/\r?\n/g, '<br>');
}

export function kindOf(type: string): AttachmentKind | undefined {
  if ((IMAGE_TYPES as readonly string[]).includes(type)) return 'image';
  // Browsers call a .mov "video/quicktime"; the service knows it as video/mov.
  if (type === 'video/mp4' || type === 'video/mov' || type === 'video/quicktime') return 'video';
  return undefined;
}

/** The type the service accepts for a file. */
export function serviceType(file: File): (typeof ATTACHMENT_TYPES)[number] {
  return (file.type === 'video/quicktime' ? 'video/mov' : file.type) as (typeof ATTACHMENT_TYPES)[number];
}

export class PostDraft {
  body = $state('');
  attachments = $state<Attachment[]>([]);
  /** The group the post goes to; none = the author's profile. */
  group = $state<bigint | undefined>();
  /** The post this answers or echoes, shown in the creator. */
  replyTo = $state<bigint | undefined>();
  echoing = $state<bigint | undefined>();
  /** The signed-in user, whose pending post this is. */
  author: bigint | undefined;
  phase = $state<Phase>('editing');
  /** The service's or the client's text about the last failure; empty when there is none. */
  error = $state('');
  /** What the last failure was, for its phrase: a refused draft, a failed upload, a failed publish. */
  failure = $state<'draft' | 'upload' | 'publish' | 'rateLimit' | undefined>();
  draftId = $state<bigint | undefined>();
  refusals = $state<Refusal[]>([]);

  private next = 1;
  private abort = new AbortController();

  constructor(
    private readonly deps: PostingDeps,
    private readonly onPublished: (post: Post, draftId: bigint) => void,
  ) {}

  get pending(): number {
    return this.attachments.filter((a) => a.state !== 'ready').length;
  }

  get started(): boolean {
    return this.phase !== 'editing';
  }

  get canSubmit(): boolean {
    const preparing = this.attachments.some((a) => a.state === 'preparing');
    return this.phase === 'editing' && !preparing && (this.body.trim() !== '' || this.attachments.length > 0);
  }

  /** Appends files in order; files the service would refuse are left out and listed in `refusals`. */
  add(files: readonly File[]): void {
    if (this.started) return;
    const refusals: Refusal[] = [];
    for (const file of files) {
      const kind = kindOf(file.type);
      const refusal = !kind ? 'type' : file.size === 0 ? 'empty' : kind === 'video' && file.size > VIDEO_LIMIT_BYTES ? 'tooBig' : undefined;
      if (refusal || !kind) {
        refusals.push({ file: file.name, reason: refusal ?? 'type' });
        continue;
      }
      const attachment: Attachment = { key: this.next++, file, kind, state: 'preparing', percent: 0 };
      this.attachments.push(attachment);
      void this.prepare(attachment.key);
    }
    this.refusals = refusals;
  }

  /** Shrinks an oversized image and takes the preview; a video too long for the service is refused here. */
  private async prepare(key: number): Promise<void> {
    const found = this.find(key);
    if (!found) return;
    let file = found.file;
    if (found.kind === 'image' && file.size > IMAGE_LIMIT_BYTES) {
      try {
        file = await this.deps.shrink(file);
      } catch (err) {
        // The original stays; the image host refuses it at upload, as it would.
        console.warn('Image upload skipped:', err);
      }
    }
    let shown: { url?: string; seconds?: number } = {};
    let unreadable = false;
    try {
      shown = await this.deps.preview(file, found.kind);
    } catch (err) {
      // The preview tells a file that is not what it claims; anything else only costs the preview.
      unreadable = (err as Error).name === 'NotReadable';
      if (!unreadable) console.warn('Failed to take a preview:', err);
    }
    const a = this.find(key);
    if (!a) return;
    if (unreadable) {
      this.remove(key);
      this.refusals = [...this.refusals, { file: a.file.name, reason: 'unreadable' }];
      return;
    }
    if (a.kind === 'video' && shown.seconds !== undefined && shown.seconds > VIDEO_MAX_SECONDS) {
      this.remove(key);
      this.refusals = [...this.refusals, { file: a.file.name, reason: 'tooLong' }];
      return;
    }
    a.file = file;
    a.preview = shown.url;
    a.state = 'local';
  }

  remove(key: number): void {
    if (this.started) return;
    this.attachments = this.attachments.filter((a) => a.key !== key);
  }

  /** Puts an edited file in the place of the one it was made from. */
  replace(key: number, file: File): void {
    const a = this.find(key);
    if (!a || this.started) return;
    a.file = file;
    a.state = 'preparing';
    a.preview = undefined;
    void this.prepare(key);
  }

  private find(key: number): Attachment | undefined {
    return this.attachments.find((a) => a.key === key);
  }

  async submit(): Promise<void> {
    if (!this.canSubmit) return;
    this.phase = 'drafting';
    this.error = '';
    this.failure = undefined;
    const body = this.body.trim() ? bodyHtml(this.body) : undefined;
    this.deps.track('post_create', {
      hasBody: body !== undefined, fileCount: this.attachments.length, hasReply: this.replyTo !== undefined,
      hasEcho: this.echoing !== undefined, hasGroup: this.group !== undefined, bodyLength: this.body.length,
    });
    let reply: Awaited<ReturnType<PostingDeps['draftPost']>>;
    try {
      reply = await this.deps.draftPost({
        body,
        attachments: this.attachments.map((a) => ({ filename: a.file.name, type: serviceType(a.file), size: a.file.size })),
        replyTo: this.replyTo, echoing: this.echoing, group: this.group,
      });
    } catch (err) {
      console.error('Failed to create draft:', err);
      reply = { error: reasonOf(err) };
    }
    if (reply.id === undefined) {
      this.error = reply.error || 'Unknown frontend error';
      this.failure = 'draft';
      this.deps.track('error', { stage: 'draft', error: this.error });
      this.phase = 'editing';
      return;
    }
    this.draftId = reply.id;
    const packs = reply.packs ?? [];
    this.attachments.forEach((a, i) => {
      a.slot = packs[i];
      a.state = 'local';
      a.percent = 0;
    });
    this.abort = new AbortController();
    this.keepPending();
    await this.uploadAll();
  }

  private keepPending(): void {
    if (!this.deps.keep || this.draftId === undefined || this.author === undefined) return;
    this.deps.keep({
      author: this.author, draftId: this.draftId, body: this.body, group: this.group, replyTo: this.replyTo, echoing: this.echoing,
      attachments: this.attachments.flatMap((a) =>
        a.slot ? [{ file: a.file, kind: a.kind, slotId: a.slot.id, uploadURL: a.slot.uploadURL, ready: a.state === 'ready' }] : [],
      ),
    });
  }

  /** Takes up a post kept from before a restart: its uploads go on from where the hosts got. */
  async resume(pending: PendingPost): Promise<void> {
    if (this.started) return;
    this.body = pending.body;
    this.group = pending.group;
    this.replyTo = pending.replyTo;
    this.echoing = pending.echoing;
    this.draftId = pending.draftId;
    this.attachments = pending.attachments.map((p) => ({
      key: this.next++, file: p.file, kind: p.kind, state: p.ready ? 'ready' : 'local', percent: p.ready ? 100 : 0,
      slot: { id: p.slotId, uploadURL: p.uploadURL },
    }));
    for (const a of this.attachments) {
      void this.deps.preview(a.file, a.kind).then(
        (shown) => {
          const now = this.find(a.key);
          if (now) now.preview = shown.url;
        },
        () => {},
      );
    }
    this.abort = new AbortController();
    await this.uploadAll();
  }

  private async uploadAll(): Promise<void> {
    this.phase = 'uploading';
    await Promise.all(this.attachments.filter((a) => a.state !== 'ready').map((a) => this.uploadOne(a.key)));
    if (this.abort.signal.aborted) return;
    if (this.pending > 0) {
      this.failure = 'upload';
      this.phase = 'stalled';
      return;
    }
    await this.finalize();
  }

  private async uploadOne(key: number): Promise<void> {
    const a = this.find(key);
    if (!a) return;
    const { slot, file, kind } = a;
    const signal = this.abort.signal;
    if (!slot) {
      a.state = 'failed';
      a.error = 'The service gave no upload address for this file';
      return;
    }
    a.state = 'uploading';
    a.error = undefined;
    const ready = this.deps.awaitFile(slot.id, signal);
    // Settled below; this keeps a refusal while the bytes still go out from going unheard.
    ready.catch(() => {});
    try {
      await this.deps.upload(slot, file, kind, signal, (percent) => {
        const now = this.find(key);
        if (now) now.percent = percent;
      });
      const sent = this.find(key);
      if (sent) {
        sent.percent = 100;
        sent.state = 'processing';
      }
      const record = await ready;
      const done = this.find(key);
      if (done) {
        done.record = record;
        done.state = 'ready';
        this.keepPending();
      }
    } catch (err) {
      if (signal.aborted) return;
      console.error(kind === 'image' ? 'Image upload failed:' : 'Video upload failed:', err);
      const failed = this.find(key);
      if (failed) {
        failed.state = 'failed';
        failed.error = reasonOf(err);
      }
    }
  }

  private async finalize(): Promise<void> {
    const id = this.draftId;
    if (id === undefined || this.phase === 'finalizing') return;
    this.phase = 'finalizing';
    try {
      const post = await this.deps.finalizePost({ id });
      this.deps.track('post_create', { postId: String(id), success: true, stage: 'finalized' });
      this.onPublished(post, id);
      this.reset();
      this.deps.keep?.(undefined);
    } catch (err) {
      console.error('Failed to publish post:', err);
      this.error = reasonOf(err);
      this.failure = (err as { code?: number }).code === 429 ? 'rateLimit' : 'publish';
      this.phase = 'stalled';
    }
  }

  /** After a failed upload or publish: sends what is missing, then publishes. */
  async retry(): Promise<void> {
    if (this.phase !== 'stalled') return;
    this.error = '';
    this.failure = undefined;
    if (this.pending > 0) await this.uploadAll();
    else await this.finalize();
  }

  /** Leaves the stalled draft and returns to editing with everything written and attached. */
  edit(): void {
    this.abort.abort();
    this.deps.keep?.(undefined);
    this.draftId = undefined;
    this.phase = 'editing';
    this.error = '';
    this.failure = undefined;
    for (const a of this.attachments) {
      a.slot = undefined;
      a.record = undefined;
      a.state = 'local';
      a.percent = 0;
      a.error = undefined;
    }
  }

  /** Stops uploads and forgets everything. */
  reset(): void {
    this.abort.abort();
    this.body = '';
    this.attachments = [];
    this.draftId = undefined;
    this.replyTo = undefined;
    this.echoing = undefined;
    this.phase = 'editing';
    this.error = '';
    this.failure = undefined;
    this.refusals = [];
  }
}

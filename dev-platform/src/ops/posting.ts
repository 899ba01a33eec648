import { IMAGE_TYPES, VIDEO_LIMIT_BYTES } from '../../../web-ui/shared/upload-limits.ts';
import { ApiFailure, notFound } from '../failure.ts';
import type { Platform } from '../platform.ts';
import type { Registry } from '../registry.ts';
import { requireUser } from './common.ts';
import { postRecord, visiblePost } from './feed.ts';
import { issueUpload } from './uploads.ts';

/**
 * Posts are written in two steps: `draftPost` keeps what was written and hands out one upload
 * address per attachment; `finalizePost` publishes the draft once every attachment is ready.
 * The published post keeps the draft's id.
 */

export const DRAFT_TTL_MS = 60 * 60_000;
/** A published post's body. */
export const POST_BODY_LIMIT = 1337;
export const MAX_ATTACHMENTS = 20;

interface DraftRequest {
  body?: string;
  attachments?: { filename: string; type: string; size: number }[];
  replyTo?: bigint;
  echoing?: bigint;
  group?: bigint;
}

/** Why a draft cannot be made, as the creator shows it; undefined when it can. */
function draftProblem(platform: Platform, me: bigint, req: DraftRequest, body: string | undefined): string | undefined {
  const attachments = req.attachments ?? [];
  if (body === undefined && attachments.length === 0) return 'A post needs some text or an attachment';
  if (body !== undefined && body.length > POST_BODY_LIMIT) return `Posts may be at most ${POST_BODY_LIMIT} characters long`;
  if (attachments.length > MAX_ATTACHMENTS) return `A post may have at most ${MAX_ATTACHMENTS} attachments`;
  for (const a of attachments) {
    const name = a.filename.trim() || 'A file';
    if (a.filename.length > 255) return 'File names may be at most 255 characters long';
    if (!Number.isSafeInteger(a.size) || a.size <= 0) return `${name} is empty`;
    // Images above the image host's limit are shrunk by the client before upload; videos are not.
    if (!(IMAGE_TYPES as readonly string[]).includes(a.type) && a.size > VIDEO_LIMIT_BYTES) return `${name} is larger than 1 GB`;
  }
  for (const [id, text] of [[req.replyTo, 'The post you reply to'], [req.echoing, 'The post you echo']] as const) {
    if (id === undefined) continue;
    try {
      visiblePost(platform, id, me);
    } catch {
      return `${text} no longer exists`;
    }
  }
  if (req.group !== undefined && !platform.db.get('SELECT 1 AS x FROM group_memberships WHERE group_id = ? AND user = ?', req.group, me)) {
    return 'You can only post in groups you are a member of';
  }
  return undefined;
}

export function register(r: Registry): void {
  r.operation('draftPost', (req: DraftRequest, caller, platform) => {
    const me = requireUser(caller);
    const body = req.body?.trim() ? req.body : undefined;
    const problem = draftProblem(platform, me, req, body);
    if (problem) return { error: problem };
    return platform.db.transaction(() => {
      const now = platform.clock.now();
      const id = platform.ids.next(now);
      const packs = (req.attachments ?? []).map((a) => {
        const video = !(IMAGE_TYPES as readonly string[]).includes(a.type);
        const slot = issueUpload(platform, {
          kind: video ? 'video' : 'image', creator: me, reason: 'PostAttachment', type: a.type, post: id,
          // An image may be shrunk before upload, so only a video is held to its announced size.
          declaredSize: video ? a.size : undefined,
        });
        return {
          id: slot.id, uploadURL: slot.url, filename: a.filename, type: a.type, host: video ? 'video' : 'images',
          size: a.size, reason: 'PostAttachment', creator: me, post: id, created: new Date(slot.created),
        };
      });
      platform.db.run(
        'INSERT INTO post_drafts (id, author, body, group_id, reply_to, echoing, attachments, created, expires) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)',
        id, me, body ?? null, req.group ?? null, req.replyTo ?? null, req.echoing ?? null,
        JSON.stringify(packs.map((p) => String(p.id))), now, now + DRAFT_TTL_MS,
      );
      return { id, packs };
    });
  });

  r.operation('finalizePost', (req: { id: bigint; body?: string }, caller, platform) => {
    const me = requireUser(caller);
    return platform.db.transaction(() => {
      const draft = platform.db.get('SELECT * FROM post_drafts WHERE id = ? AND author = ?', req.id, me);
      if (!draft) throw notFound('Draft not found');
      // Publishing twice (a retry after a lost reply) answers the post made the first time.
      if (draft.published !== null) return postRecord(visiblePost(platform, req.id, me));
      if (Number(draft.expires) <= platform.clock.now()) throw new ApiFailure(410, 'This draft has expired; write the post again');
      const attachments = JSON.parse(String(draft.attachments)) as string[];
      for (const [i, fileId] of attachments.entries()) {
        const file = platform.db.get<{ status: string }>('SELECT status FROM files WHERE id = ? AND creator = ?', BigInt(fileId), me);
        if (file?.status === 'errored') throw new ApiFailure(409, `Attachment ${i + 1} could not be processed`);
        if (file?.status !== 'ready') throw new ApiFailure(409, `Attachment ${i + 1} is not uploaded yet`);
      }
      const body = req.body?.trim() ? req.body : draft.body === null ? null : String(draft.body);
      const now = platform.clock.now();
      platform.db.run(
        `INSERT INTO posts (id, author, body, group_id, reply_to, echoing, attachments, publish, created)
         VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)`,
        req.id, me, body, draft.group_id, draft.reply_to, draft.echoing, JSON.stringify(attachments), now, now,
      );
      for (const fileId of attachments) platform.db.run('UPDATE files SET post = ? WHERE id = ?', req.id, BigInt(fileId));
      if (draft.reply_to !== null) platform.db.run('UPDATE posts SET replies = replies + 1 WHERE id = ?', draft.reply_to);
      if (draft.echoing !== null) platform.db.run('UPDATE posts SET echoes = echoes + 1 WHERE id = ?', draft.echoing);
      platform.db.run('UPDATE users SET post_count = post_count + 1 WHERE id = ?', me);
      platform.db.run('UPDATE post_drafts SET published = ? WHERE id = ?', now, req.id);
      return postRecord(platform.db.get('SELECT * FROM posts WHERE id = ?', req.id)!);
    });
  });
}

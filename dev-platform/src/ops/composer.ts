import { badRequest, notFound } from '../failure.ts';
import type { Platform } from '../platform.ts';
import { gameRecord, groupRecord, userRecord } from '../records.ts';
import type { Registry } from '../registry.ts';
import { findSticker, STICKER_PACKS, stickerUrl, type PackDef } from '../stickers.ts';
import { requireUser, toId } from './common.ts';
import { fileRecord } from './feed.ts';
import { sendMessage } from './messaging.ts';

/** Suggestion lists stay short: they sit under the caret. */
const SUGGESTION_LIMIT = 8;

/** The prefix as a LIKE pattern that matches it literally at the start. */
function prefixPattern(req: { prefix?: unknown }): string {
  if (typeof req?.prefix !== 'string') throw badRequest('prefix: expected text');
  const prefix = req.prefix.trim();
  if (prefix.length > 100) throw badRequest('prefix: at most 100 characters');
  return `${prefix.replace(/[\\%_]/g, (c) => '\\' + c)}%`;
}

export function suggestUsers(platform: Platform, prefix: string): unknown[] {
  return platform.db
    .all(
      `SELECT * FROM users WHERE (username LIKE ? ESCAPE '\\' OR name LIKE ? ESCAPE '\\')
       ORDER BY CASE WHEN username LIKE ? ESCAPE '\\' THEN 0 ELSE 1 END, points DESC, username LIMIT ?`,
      prefix, prefix, prefix, SUGGESTION_LIMIT,
    )
    .map(userRecord);
}

function packRecord(platform: Platform, pack: PackDef): Record<string, unknown> {
  return {
    id: pack.id, name: pack.name, slug: pack.slug, description: pack.description,
    thumbnail: stickerUrl(platform.publicUrl, pack, pack.stickers[0]),
    builtIn: true, animated: false, stickerCount: pack.stickers.length, installCount: 0,
  };
}

export function register(r: Registry): void {
  // Built-in packs are installed for everyone, so both lists are the same here.
  r.operation('listStickerPacks', (_req: { installedOnly?: boolean }, caller, platform) => {
    requireUser(caller);
    return STICKER_PACKS.map((pack) => packRecord(platform, pack));
  });

  r.operation('getStickerPack', (req, caller, platform) => {
    requireUser(caller);
    const pack = STICKER_PACKS.find((p) => p.id === toId(req));
    if (!pack) throw notFound('Sticker pack not found');
    return {
      stickers: pack.stickers.map((s) => ({
        id: s.id, packId: pack.id, name: s.name, shortcode: s.shortcode, imageUrl: stickerUrl(platform.publicUrl, pack, s), animated: false, width: 128, height: 128,
      })),
    };
  });

  r.operation('sendStickerMessage', (req: { chat?: unknown; stickerId?: unknown; replyTo?: unknown }, caller, platform) => {
    const me = requireUser(caller);
    const chat = toId(req?.chat);
    const id = toId(req?.stickerId);
    if (chat === undefined) throw badRequest('chat: expected a chat id');
    const found = id === undefined ? undefined : findSticker(id);
    if (!found) throw badRequest('stickerId: no such sticker');
    const { pack, sticker } = found;
    return sendMessage(platform, me, chat, {
      content: sticker.name,
      messageType: 'sticker',
      metadata: { stickerId: String(sticker.id), stickerUrl: stickerUrl(platform.publicUrl, pack, sticker), stickerName: sticker.name, animated: false },
      replyTo: req.replyTo === undefined ? undefined : toId(req.replyTo),
      fromClient: true,
    });
  });

  // Attachments of messages others sent: a file's record once it is ready, unless it is private to its creator.
  r.operation('getFile', (req: { file?: unknown }, caller, platform) => {
    const id = toId(req?.file);
    if (id === undefined) throw badRequest('file: expected a file id');
    const row = platform.db.get("SELECT * FROM files WHERE id = ? AND status = 'ready' AND (public = 1 OR creator = ?)", id, caller.user ?? -1n);
    if (!row) throw notFound('File not found');
    return fileRecord(row);
  });

  r.operation('suggestUsers', (req, caller, platform) => {
    requireUser(caller);
    return suggestUsers(platform, prefixPattern(req));
  });

  // Private groups are suggested only to their members: the name itself is not for outsiders.
  r.operation('suggestGroups', (req, caller, platform) => {
    const me = requireUser(caller);
    const prefix = prefixPattern(req);
    return platform.db
      .all(
        `SELECT g.*, (SELECT count(*) FROM group_memberships m WHERE m.group_id = g.id) AS members FROM groups g
         WHERE g.deleted IS NULL AND (g.name LIKE ? ESCAPE '\\' OR g.slug LIKE ? ESCAPE '\\')
           AND (g.private = 0 OR EXISTS (SELECT 1 FROM group_memberships m WHERE m.group_id = g.id AND m.user = ?))
         ORDER BY members DESC, g.slug LIMIT ?`,
        prefix, prefix, me, SUGGESTION_LIMIT,
      )
      .map(groupRecord);
  });

  r.operation('suggestGames', (req, caller, platform) => {
    requireUser(caller);
    const prefix = prefixPattern(req);
    return platform.db
      .all(`SELECT * FROM games WHERE public = 1 AND (title LIKE ? ESCAPE '\\' OR slug LIKE ? ESCAPE '\\') ORDER BY title LIMIT ?`, prefix, prefix, SUGGESTION_LIMIT)
      .map(gameRecord);
  });
}

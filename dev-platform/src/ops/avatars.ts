import type { Row } from '../db/database.ts';
import { badRequest, forbidden, notFound } from '../failure.ts';
import type { Platform } from '../platform.ts';
import type { Registry } from '../registry.ts';
import { requireUser, toId } from './common.ts';
import { uploadedImage } from './uploads.ts';

/**
 * PNGTuber avatars: up to four pictures of a face (mouth closed, slightly open, open, wide open)
 * that stand in for a participant's camera in calls. The pictures are images the owner uploaded
 * to the image host; at most one avatar per user is active, and it travels in the call's metadata.
 */

export const MAX_AVATARS = 20;
const NAME_MAX = 50;
const SETTINGS_MAX_BYTES = 2048;
const MOUTHS = [
  ['mouthClosed', 'mouth_closed'],
  ['mouthSlight', 'mouth_slight'],
  ['mouthOpen', 'mouth_open'],
  ['mouthWide', 'mouth_wide'],
] as const;

type MouthKey = (typeof MOUTHS)[number][0];
type AvatarInput = { name?: unknown; settings?: unknown } & Partial<Record<MouthKey, unknown>>;

export function avatarRecord(row: Row): Record<string, unknown> {
  const record: Record<string, unknown> = { id: row.id, creator: row.creator, name: row.name, active: row.active === 1n || row.active === 1, created: new Date(Number(row.created)) };
  for (const [key, column] of MOUTHS) if (row[column] !== null && row[column] !== undefined) record[key] = row[column];
  if (row.settings !== null && row.settings !== undefined) record.settings = JSON.parse(String(row.settings)) as unknown;
  if (row.updated !== null && row.updated !== undefined) record.updated = new Date(Number(row.updated));
  return record;
}

function checkName(value: unknown): string {
  if (typeof value !== 'string') throw badRequest('name: expected text');
  const name = value.trim();
  if (name === '') throw badRequest('name: must not be empty');
  if ([...name].length > NAME_MAX) throw badRequest(`name: at most ${NAME_MAX} characters`);
  return name;
}

/** A picture must be the image host's address of an image the caller uploaded; nothing else is stored. */
function checkPicture(platform: Platform, me: bigint, key: string, value: unknown): string {
  if (typeof value !== 'string') throw badRequest(`${key}: expected an image address`);
  const prefix = `${platform.publicUrl}/img/${platform.config.imageAccount}/`;
  const match = value.startsWith(prefix) ? /^(\d{1,20})\/([a-z0-9]{1,32})$/i.exec(value.slice(prefix.length)) : null;
  if (!match) throw badRequest(`${key}: expected an address on the image host`);
  const id = BigInt(match[1]);
  const owner = platform.db.get<{ creator: bigint }>("SELECT creator FROM files WHERE id = ? AND host = 'images'", id);
  if (!owner || uploadedImage(platform, id) === undefined) throw badRequest(`${key}: no such uploaded image`);
  if (owner.creator !== me) throw forbidden(`${key}: the image belongs to someone else`);
  return value;
}

const isNumber = (v: unknown, min: number, max: number) => typeof v === 'number' && Number.isFinite(v) && v >= min && v <= max;

/** Settings as the renderer and the analyser read them: known members with sane values only. */
function checkSettings(value: unknown): string | null {
  if (value === undefined || value === null) return null;
  if (typeof value !== 'object' || Array.isArray(value)) throw badRequest('settings: expected an object');
  const s = value as Record<string, unknown>;
  const fail = (what: string) => badRequest(`settings.${what}`);
  if (s.sensitivity !== undefined && !isNumber(s.sensitivity, 0, 10)) throw fail('sensitivity: a number from 0 to 10');
  if (s.scale !== undefined && !isNumber(s.scale, 0, 5)) throw fail('scale: a number from 0 to 5');
  for (const [member, fields] of [
    ['thresholds', { slight: [0, 1], open: [0, 1], wide: [0, 1] }],
    ['bounce', { amplitude: [0, 100], speed: [0, 10] }],
    ['transition', { duration: [0, 10_000] }],
  ] as const) {
    const group = s[member];
    if (group === undefined) continue;
    if (typeof group !== 'object' || group === null || Array.isArray(group)) throw fail(`${member}: expected an object`);
    for (const [field, [min, max]] of Object.entries(fields)) {
      const v = (group as Record<string, unknown>)[field];
      if (v !== undefined && !isNumber(v, min, max)) throw fail(`${member}.${field}: a number from ${min} to ${max}`);
    }
  }
  const bounce = s.bounce as Record<string, unknown> | undefined;
  if (bounce?.enabled !== undefined && typeof bounce.enabled !== 'boolean') throw fail('bounce.enabled: true or false');
  const transition = s.transition as Record<string, unknown> | undefined;
  if (transition?.mode !== undefined && (typeof transition.mode !== 'string' || transition.mode.length > 20)) throw fail('transition.mode: a short text');
  const text = JSON.stringify(value);
  if (Buffer.byteLength(text) > SETTINGS_MAX_BYTES) throw fail(`at most ${SETTINGS_MAX_BYTES} bytes`);
  return text;
}

function ownAvatar(platform: Platform, me: bigint, value: unknown): Row {
  const id = toId(value);
  if (id === undefined) throw badRequest('expected an avatar id');
  const row = platform.db.get('SELECT * FROM pngtuber_avatars WHERE id = ?', id);
  if (!row) throw notFound('Avatar not found');
  if (row.creator !== me) throw forbidden('This avatar belongs to someone else');
  return row;
}

/** The user's active avatar record, or null: what a call token carries under `pngtuber`. */
export function activeAvatar(platform: Platform, user: bigint): Record<string, unknown> | null {
  const row = platform.db.get('SELECT * FROM pngtuber_avatars WHERE creator = ? AND active = 1', user);
  return row ? avatarRecord(row) : null;
}

export function register(r: Registry): void {
  r.operation('getPngtuberAvatars', (_req, caller, platform) => {
    const me = requireUser(caller);
    return platform.db.all('SELECT * FROM pngtuber_avatars WHERE creator = ? ORDER BY created, id', me).map(avatarRecord);
  });

  r.operation('createPngtuberAvatar', (req: AvatarInput, caller, platform) => {
    const me = requireUser(caller);
    const name = checkName(req?.name);
    if (req.mouthClosed === undefined) throw badRequest('mouthClosed: required');
    const pictures = MOUTHS.map(([key]) => (req[key] === undefined || req[key] === null ? null : checkPicture(platform, me, key, req[key])));
    const settings = checkSettings(req.settings);
    const count = platform.db.get<{ n: bigint }>('SELECT count(*) AS n FROM pngtuber_avatars WHERE creator = ?', me)?.n ?? 0n;
    if (count >= BigInt(MAX_AVATARS)) throw badRequest(`At most ${MAX_AVATARS} avatars`);
    const now = platform.clock.now();
    const id = platform.ids.next(now);
    platform.db.run(
      'INSERT INTO pngtuber_avatars (id, creator, name, mouth_closed, mouth_slight, mouth_open, mouth_wide, settings, active, created) VALUES (?, ?, ?, ?, ?, ?, ?, ?, 0, ?)',
      id, me, name, ...pictures, settings, now,
    );
    return avatarRecord(platform.db.get('SELECT * FROM pngtuber_avatars WHERE id = ?', id)!);
  });

  r.operation('updatePngtuberAvatar', (req: AvatarInput & { id?: unknown }, caller, platform) => {
    const me = requireUser(caller);
    const row = ownAvatar(platform, me, req?.id);
    const sets: string[] = [];
    const values: unknown[] = [];
    if (req.name !== undefined) {
      sets.push('name = ?');
      values.push(checkName(req.name));
    }
    for (const [key, column] of MOUTHS) {
      if (req[key] === undefined) continue;
      // The closed mouth is the one picture every state falls back to: it cannot be removed.
      if (req[key] === null && key === 'mouthClosed') throw badRequest('mouthClosed: required');
      sets.push(`${column} = ?`);
      values.push(req[key] === null ? null : checkPicture(platform, me, key, req[key]));
    }
    if (req.settings !== undefined) {
      sets.push('settings = ?');
      values.push(checkSettings(req.settings));
    }
    sets.push('updated = ?');
    values.push(platform.clock.now());
    platform.db.run(`UPDATE pngtuber_avatars SET ${sets.join(', ')} WHERE id = ?`, ...values, row.id);
    return avatarRecord(platform.db.get('SELECT * FROM pngtuber_avatars WHERE id = ?', row.id)!);
  });

  r.operation('deletePngtuberAvatar', (req: unknown, caller, platform) => {
    const me = requireUser(caller);
    const row = ownAvatar(platform, me, req);
    platform.db.run('DELETE FROM pngtuber_avatars WHERE id = ?', row.id);
    return undefined;
  });

  r.operation('setActivePngtuber', (req: unknown, caller, platform) => {
    const me = requireUser(caller);
    const row = ownAvatar(platform, me, req);
    platform.db.transaction(() => {
      platform.db.run('UPDATE pngtuber_avatars SET active = 0 WHERE creator = ? AND active = 1', me);
      platform.db.run('UPDATE pngtuber_avatars SET active = 1 WHERE id = ?', row.id);
    });
    return undefined;
  });
}

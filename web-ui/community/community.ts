// Pure rules of the group directory, the group page, the profile and the shop.
import type { Group } from '../foundation/operations.ts';

/** A field's constraints, as the dialogs check them. */
export interface FieldSchema {
  pattern?: RegExp;
  minLength?: number;
  maxLength?: number;
}

export const GROUP_NAME: FieldSchema = { minLength: 3, maxLength: 30 };
export const GROUP_SLUG: FieldSchema = { pattern: /^[a-zA-Z0-9_]{3,20}$/, maxLength: 20 };
export const CHAT_NAME: FieldSchema = { pattern: /^[\w\s-]+$/, minLength: 1, maxLength: 100 };

/** Valid when it is text, matches the pattern and keeps within the lengths (in UTF-16 units, as the platform counts). */
export function fieldValid(value: unknown, schema: FieldSchema): boolean {
  if (typeof value !== 'string') return false;
  const { length } = value;
  if (schema.pattern && !schema.pattern.test(value)) return false;
  if (schema.minLength !== undefined && length < schema.minLength) return false;
  if (schema.maxLength !== undefined && length > schema.maxLength) return false;
  return true;
}

export interface FieldTexts {
  empty: string;
  valid?: string;
  invalid?: string;
}

/** The label a field shows: its "empty" text while empty, else its verdict (falling back to "empty"). */
export function fieldLabel(value: string, valid: boolean, texts: FieldTexts): string {
  if (value === '') return texts.empty;
  return (valid ? texts.valid : texts.invalid) ?? texts.empty;
}

/** Ids ordered by member count, largest first; a missing count is 0 and ties keep their order. */
export function orderByMembers(groups: readonly Group[]): bigint[] {
  return groups
    .map((group, index) => ({ id: group.id, members: group.members ?? 0n, index }))
    .sort((a, b) => (a.members === b.members ? a.index - b.index : a.members > b.members ? -1 : 1))
    .map((entry) => entry.id);
}

/** The group an address names: by slug, or by its id in decimal. */
export function findGroup(groups: Iterable<Group>, key: string): Group | undefined {
  for (const group of groups) if (group.slug === key || String(group.id) === key) return group;
  return undefined;
}

/** "/g/" + the slug, or the id when the group has none. */
export function groupPath(group: Pick<Group, 'slug' | 'id'>): string {
  return `/g/${group.slug || group.id}`;
}

/** The group icon's stand-in text: the first two characters of the name, "??" for an unknown group. */
export function groupInitials(group: Pick<Group, 'name'> | undefined): string {
  if (!group) return '??';
  // By what a reader sees as characters: a flag or a family emoji is one.
  const parts = new Intl.Segmenter(undefined, { granularity: 'grapheme' }).segment(group.name);
  return Array.from(parts, (part) => part.segment).slice(0, 2).join('');
}

/** Whose profile the fragment names: "me" (or nothing) for the signed-in user, else a decimal id. */
export type ProfileTarget = { me: true } | { me: false; id: bigint } | null;

export function profileTarget(hash: string): ProfileTarget {
  const text = decodeURIComponent(hash.replace(/^#/, ''));
  if (text === '' || text === 'me') return { me: true };
  return /^\d{1,20}$/.test(text) ? { me: false, id: BigInt(text) } : null;
}

/** A price in cents in the locale's currency format. */
export function formatPrice(cents: number, currency: string, locale?: string): string {
  try {
    return new Intl.NumberFormat(locale, { style: 'currency', currency }).format(cents / 100);
  } catch {
    // An unknown currency code still shows its amount.
    return `${new Intl.NumberFormat(locale, { minimumFractionDigits: 2, maximumFractionDigits: 2 }).format(cents / 100)} ${currency}`;
  }
}

/** A pack's percentage off when it is on sale, else undefined. */
export function saleDiscount(price: number, salePrice: number | undefined): number | undefined {
  if (salePrice === undefined || salePrice >= price || price <= 0) return undefined;
  return Math.round(((price - salePrice) / price) * 100);
}

/** The language tag when Intl knows it, else undefined (the runtime's own locale). */
export function intlLocale(tag: string | undefined): string | undefined {
  try {
    return tag ? Intl.getCanonicalLocales(tag)[0] : undefined;
  } catch {
    return undefined;
  }
}

/** A pack of the shop, as the platform lists it (prices in cents). */
export interface Pack {
  id: bigint;
  name: string;
  description?: string;
  vidirazi?: number;
  price: number;
  salePrice?: number;
  currency?: string;
}

export interface Purchase {
  id: bigint;
  name: string;
  vidirazi: number;
  price: number;
  currency: string;
  /** "completed", "cancelled" or "expired"; a newer status shows as sent. */
  status: string;
  created: Date;
}

/** The packs of a `getVidiraziPrices` reply that can be shown; anything malformed is left out. */
export function readPacks(reply: unknown): Pack[] {
  const list = (reply as { packs?: unknown } | undefined)?.packs;
  if (!Array.isArray(list)) return [];
  return list.filter(
    (p): p is Pack => typeof p === 'object' && p !== null && typeof (p as Pack).id === 'bigint' && typeof (p as Pack).name === 'string' && typeof (p as Pack).price === 'number',
  );
}

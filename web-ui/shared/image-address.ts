// Where pictures come from: an image id becomes an address on the image-delivery host. The host,
// the account key and the picture shown for records without one are settings the desktop host
// hands over at start; until then (a plain browser with no settings) there is no address and
// views show an initial letter instead.

export interface ImageSettings {
  /** The image host's base address, e.g. "https://images.example". */
  base: string;
  /** The image account key, the address's first path segment. */
  account: string;
  /** Image id shown for records without a picture. */
  defaultImage: string;
}

/** The variant every view asks for unless it says otherwise. */
export const DEFAULT_VARIANT = 'morwenprofile';
/** The small variant used where a picture is a face in a list or a toast. */
export const AVATAR_VARIANT = 'avatar';

const settings: ImageSettings = { base: '', account: '', defaultImage: '' };

/** Replaces some settings; a trailing "/" on the base is dropped. */
export function configureImages(changes: Partial<ImageSettings>): void {
  Object.assign(settings, changes);
  settings.base = settings.base.replace(/\/+$/, '');
}

/** The current settings (a copy). */
export function imageSettings(): ImageSettings {
  return { ...settings };
}

/**
 * The address of `imageId` (the default image when it is empty) in `variant`, or null when no
 * image host is configured or there is no image to show.
 */
export function imageAddress(imageId: string | null | undefined, variant = DEFAULT_VARIANT, from: ImageSettings = settings): string | null {
  const id = imageId || from.defaultImage;
  if (!from.base || !from.account || !id || !variant) return null;
  // Ids come from other users' records: each is one path segment, never a way to another path.
  return [from.base, from.account, id, variant].map((part, i) => (i === 0 ? part : encodeURIComponent(part))).join('/');
}

/** The default picture's address in `variant`. */
export function defaultImageAddress(variant = DEFAULT_VARIANT, from: ImageSettings = settings): string | null {
  return imageAddress(null, variant, from);
}

/** A face's address: `imageId` in the avatar variant, or null without a picture of its own. */
export function avatarAddress(imageId: string | null | undefined, from: ImageSettings = settings): string | null {
  return imageId ? imageAddress(imageId, AVATAR_VARIANT, from) : null;
}

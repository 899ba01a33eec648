/** Limits of the image and video hosts, shared by the client (which refuses early) and the local platform. */

/** Images above this are shrunk before upload, and refused by the image host. */
export const IMAGE_LIMIT_BYTES = 10 * 1024 * 1024;

/** The largest video the video host takes. */
export const VIDEO_LIMIT_BYTES = 1024 * 1024 * 1024;

/** The longest video the video host processes, in seconds. */
export const VIDEO_MAX_SECONDS = 60 * 60;

/** What a chunked upload sends per request: 30720 KiB. */
export const VIDEO_CHUNK_BYTES = 30720 * 1024;

export const IMAGE_TYPES = ['image/png', 'image/jpg', 'image/jpeg', 'image/gif', 'image/webp'] as const;
export const VIDEO_TYPES = ['video/mov', 'video/mp4'] as const;
/** The types a post attachment may have, in the file chooser's order. */
export const ATTACHMENT_TYPES = [...IMAGE_TYPES, ...VIDEO_TYPES] as const;

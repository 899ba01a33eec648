// Link addresses that may leave the app: web and mail only. The host opens these in the
// system browser; anything else (relative, javascript:, data:, tel: …) is dropped.
export const SAFE_LINK = /^(?:https?:|mailto:)/i;

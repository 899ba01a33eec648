// Links in a message become previews: a player for video-site links, a card for anything else.

export type LinkPreview =
  | { kind: 'video'; url: string; videoId: string; start?: number; embedUrl: string }
  | { kind: 'card'; url: string; host: string; short: string; favicon: string };

// The privacy-enhanced embed host also serves as the player; the hosts are settings of the build.
export const embedSettings = {
  videoHosts: ['youtube.com', 'youtube-nocookie.com'],
  shortHost: 'youtu.be',
  playerBase: 'https://www.youtube-nocookie.com/embed/',
};

const URL_PATTERN = /https?:\/\/[^\s<>"')\]]+/gi;
const TRAILING = /[.,;:!?)]+$/;
const VIDEO_ID = /^[\w-]{11}$/;

/** Each distinct http(s) address in the text, once, in order of appearance. */
export function findUrls(text: string): string[] {
  const seen = new Set<string>();
  for (const match of text.matchAll(URL_PATTERN)) {
    const url = match[0].replace(TRAILING, '');
    if (url.length > 'https://'.length) seen.add(url);
  }
  return [...seen];
}

function startSeconds(value: string | null): number | undefined {
  if (value === null) return undefined;
  const m = /^(?:(\d+)h)?(?:(\d+)m)?(?:(\d+)s?)?$/.exec(value);
  if (!m || value === '') return undefined;
  const seconds = Number(m[1] ?? 0) * 3600 + Number(m[2] ?? 0) * 60 + Number(m[3] ?? 0);
  return Number.isFinite(seconds) ? seconds : undefined;
}

/** The video id and start second of a video-site link, or null when it is not one. */
export function videoLink(url: string): { videoId: string; start?: number } | null {
  let parsed: URL;
  try {
    parsed = new URL(url);
  } catch {
    return null;
  }
  if (parsed.protocol !== 'https:' && parsed.protocol !== 'http:') return null;
  const host = parsed.hostname.toLowerCase().replace(/^(www|m)\./, '');
  let id: string | undefined;
  if (embedSettings.videoHosts.includes(host)) {
    const path = parsed.pathname;
    if (path === '/watch') id = parsed.searchParams.get('v') ?? undefined;
    else id = /^\/(?:embed|shorts|live)\/([^/]+)\/?$/.exec(path)?.[1];
  } else if (host === embedSettings.shortHost) {
    id = /^\/([^/]+)\/?$/.exec(parsed.pathname)?.[1];
  }
  if (!id || !VIDEO_ID.test(id)) return null;
  return { videoId: id, start: startSeconds(parsed.searchParams.get('t')) };
}

/** Host without a leading "www.", then path and query, cut to 60 characters with an ellipsis. */
export function shortLink(parsed: URL): string {
  const host = parsed.hostname.replace(/^www\./i, '');
  const path = parsed.pathname === '/' && !parsed.search ? '' : parsed.pathname;
  const text = host + path + parsed.search;
  const chars = Array.from(text);
  return chars.length > 60 ? chars.slice(0, 59).join('') + '…' : text;
}

export function linkPreviews(text: string): LinkPreview[] {
  const out: LinkPreview[] = [];
  for (const url of findUrls(text)) {
    const video = videoLink(url);
    if (video) {
      const embedUrl = `${embedSettings.playerBase}${video.videoId}${video.start !== undefined ? `?start=${video.start}` : ''}`;
      out.push({ kind: 'video', url, ...video, embedUrl });
      continue;
    }
    let parsed: URL;
    try {
      parsed = new URL(url);
    } catch {
      continue;
    }
    out.push({ kind: 'card', url: parsed.href, host: parsed.hostname.replace(/^www\./i, ''), short: shortLink(parsed), favicon: `${parsed.origin}/favicon.ico` });
  }
  return out;
}

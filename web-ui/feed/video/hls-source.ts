// Feeds an HLS playlist to a <video>. The desktop web view has no HLS of its own (it answers ""
// to the playlist type), so hls.js loads on first use and plays through Media Source Extensions;
// a browser that plays HLS itself gets the playlist directly.

export interface HlsPlayback {
  destroy(): void;
}

/** Why a video stopped for good: its address was refused or missing, or this web view cannot play it. */
export type PlaybackFailure = 'network' | 'media' | 'unsupported';

export async function attachHls(video: HTMLVideoElement, playlist: string, onFailure: (why: PlaybackFailure) => void): Promise<HlsPlayback> {
  if (video.canPlayType('application/vnd.apple.mpegurl')) {
    const failed = () => onFailure(video.error?.code === MediaError.MEDIA_ERR_NETWORK ? 'network' : 'media');
    video.addEventListener('error', failed);
    video.src = playlist;
    return {
      destroy() {
        video.removeEventListener('error', failed);
        video.removeAttribute('src');
        video.load();
      },
    };
  }
  const { default: Hls } = await import('hls.js');
  if (!Hls.isSupported()) {
    onFailure('unsupported');
    return { destroy() {} };
  }
  // No worker: the content policy allows no workers from blob addresses.
  const hls = new Hls({ enableWorker: false, backBufferLength: 30, maxBufferLength: 30 });
  let recovered = false;
  hls.on(Hls.Events.ERROR, (_event, data) => {
    // hls.js retries a missing segment for half a minute behind a spinner; gone is gone, so say so now.
    const gone = data.type === Hls.ErrorTypes.NETWORK_ERROR && (data.response?.code === 404 || data.response?.code === 410);
    if (!data.fatal && !gone) return;
    // A decoding hiccup gets one recovery; a missing playlist or segment ends playback.
    if (data.type === Hls.ErrorTypes.MEDIA_ERROR && !recovered) {
      recovered = true;
      hls.recoverMediaError();
      return;
    }
    console.error('Failed to play video:', data.details);
    hls.destroy();
    onFailure(data.type === Hls.ErrorTypes.NETWORK_ERROR ? 'network' : 'media');
  });
  hls.loadSource(playlist);
  hls.attachMedia(video);
  return { destroy: () => hls.destroy() };
}

export type VideoEvents = Record<string, (this: HTMLVideoElement) => void>;

/**
 * Moves a video element into `box` (an element the markup leaves empty) with these listeners;
 * the answer takes them off and the element out again, to hand it on while it plays.
 */
export function placeVideo(element: HTMLVideoElement, box: HTMLElement | undefined, events: VideoEvents): () => HTMLVideoElement {
  for (const [name, handler] of Object.entries(events)) element.addEventListener(name, handler);
  box?.append(element);
  return () => {
    for (const [name, handler] of Object.entries(events)) element.removeEventListener(name, handler);
    element.remove();
    return element;
  };
}

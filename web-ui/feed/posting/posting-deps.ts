// The post creator's ties to the Platform API, the image host, the video host and the page's
// media elements.
import { apiClient } from '../../foundation/api-client.ts';
import type { UploadSlot } from '../../foundation/operations.ts';
import { looksLikeMovie, sniffImage } from '../../shared/file-sniff.ts';
import { awaitFile, postFile, shrinkImage, UploadRefused } from '../../shared/image-upload.ts';
import { uploadInChunks } from './chunked-upload.ts';
import { clearPending, savePending } from './pending-post.ts';
import type { AttachmentKind, PostingDeps } from './post-draft.svelte.ts';

/** A file the client can tell is not what it claims to be. */
export class NotReadable extends Error {
  override name = 'NotReadable';
}

const SEEK_TIMEOUT_MS = 5000;

function readAsDataUrl(file: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(reader.result as string);
    reader.onerror = () => reject(reader.error ?? new Error('Failed to read file'));
    reader.readAsDataURL(file);
  });
}

/**
 * A video's frame at 0.1 s as a JPEG (quality 0.8) and its length. The video is read through an
 * object address rather than a data address: a large video must not be held in memory whole.
 */
export function videoPoster(file: File): Promise<{ url?: string; seconds?: number }> {
  return new Promise((resolve, reject) => {
    const address = URL.createObjectURL(file);
    const video = document.createElement('video');
    video.muted = true;
    video.preload = 'auto';
    let timer: ReturnType<typeof setTimeout> | undefined;
    const finish = (run: () => void) => {
      clearTimeout(timer);
      video.removeAttribute('src');
      video.load();
      URL.revokeObjectURL(address);
      run();
    };
    video.onerror = () => finish(() => reject(new Error('The video cannot be read')));
    // A video the page cannot decode may never say so: it goes up without a frame.
    timer = setTimeout(() => finish(() => reject(new Error('Seek timeout'))), SEEK_TIMEOUT_MS);
    video.onloadedmetadata = () => {
      const seconds = Number.isFinite(video.duration) ? video.duration : undefined;
      clearTimeout(timer);
      timer = setTimeout(() => finish(() => resolve({ seconds })), SEEK_TIMEOUT_MS);
      video.onseeked = () => {
        const canvas = document.createElement('canvas');
        canvas.width = video.videoWidth;
        canvas.height = video.videoHeight;
        let url: string | undefined;
        try {
          canvas.getContext('2d')?.drawImage(video, 0, 0, canvas.width, canvas.height);
          url = canvas.width > 0 ? canvas.toDataURL('image/jpeg', 0.8) : undefined;
        } catch (err) {
          console.warn('Failed to take a video frame:', err);
        }
        finish(() => resolve({ url, seconds }));
      };
      video.currentTime = 0.1;
    };
    video.src = address;
  });
}

async function head(file: File): Promise<Uint8Array> {
  return new Uint8Array(await file.slice(0, 16).arrayBuffer());
}

export async function previewOf(file: File, kind: AttachmentKind): Promise<{ url?: string; seconds?: number }> {
  const first = await head(file);
  if (kind === 'image') {
    if (!sniffImage(first)) throw new NotReadable('not an image');
    return { url: await readAsDataUrl(file) };
  }
  if (!looksLikeMovie(first)) throw new NotReadable('not a video');
  // Some real videos are beyond what the page can decode; the service decides about those.
  return videoPoster(file).catch((err: unknown) => {
    console.warn('Failed to take a video frame:', err);
    return {};
  });
}

async function upload(slot: UploadSlot, file: File, kind: AttachmentKind, signal: AbortSignal, onPercent: (percent: number) => void): Promise<void> {
  if (kind === 'image') {
    try {
      await postFile(slot.uploadURL, file, onPercent, signal);
    } catch (err) {
      // Sent before the app closed, but not confirmed: the address is spent and the bytes are there.
      if (!(err instanceof UploadRefused && err.status === 410)) throw err;
      await apiClient.confirmImageUpload(slot.id).catch(() => {
        throw err;
      });
      return;
    }
    await apiClient.confirmImageUpload(slot.id);
    return;
  }
  // Straight from the page, as the picture's form POST: the host's HTTP plug-in carries bodies
  // as base64 inside its IPC message and moved 30 MiB pieces at about a twentieth of this pace.
  await uploadInChunks({ url: slot.uploadURL, file, signal, onProgress: onPercent, fetch: (url, init) => globalThis.fetch(url, init) });
}

export const postingDeps: PostingDeps = {
  draftPost: (request) => apiClient.draftPost(request),
  finalizePost: (request) => apiClient.finalizePost(request),
  track: (action, data) => {
    apiClient.trackAnalytic({ action, component: 'post_creator', data }).catch(() => {});
  },
  shrink: shrinkImage,
  preview: previewOf,
  upload,
  awaitFile: (id, signal) => awaitFile(id, signal),
  keep: (post) => {
    (post ? savePending(post) : clearPending()).catch((err: unknown) => console.warn('Failed to keep the pending post:', err));
  },
};

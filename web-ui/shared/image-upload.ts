// Getting a picture onto the image host: shrink it under the host's limit, POST it as the form
// part "file" to a one-time upload address with progress and cancel, and wait for the platform to
// report the file ready. Chat attachments and post attachments both go this way.
import { apiClient } from '../foundation/api-client.ts';
import type { FileRecord } from '../foundation/operations.ts';
import { IMAGE_LIMIT_BYTES } from './upload-limits.ts';

export const IMAGE_LIMIT = IMAGE_LIMIT_BYTES;
export const MAX_SHRINK_ATTEMPTS = 20;

export interface ShrinkStep {
  width: number;
  height: number;
  quality: number;
}

/** The first try: the natural size times √(1 / (1.5 r)), r = size / limit, at quality 0.9. */
export function firstStep(width: number, height: number, size: number, limit = IMAGE_LIMIT): ShrinkStep {
  const scale = Math.sqrt(1 / (1.5 * (size / limit)));
  return { width: Math.floor(width * scale), height: Math.floor(height * scale), quality: 0.9 };
}

/** The try after one that came out too big: less quality first, then three quarters of the size; undefined when nothing is left to give. */
export function nextStep(step: ShrinkStep): ShrinkStep | undefined {
  if (step.width <= 100 && step.quality <= 0.1) return undefined;
  if (step.quality > 0.3) return { ...step, quality: Math.round((step.quality - 0.2) * 10) / 10 };
  return { width: Math.floor(step.width * 0.75), height: Math.floor(step.height * 0.75), quality: 0.8 };
}

export interface LoadedImage {
  width: number;
  height: number;
  draw(width: number, height: number, type: string, quality: number): Promise<Blob>;
}

export type ImageLoader = (file: File) => Promise<LoadedImage>;

/** The file itself when it is small enough (or not an image), else a smaller encoding with the same name and type. */
export async function shrinkWith(file: File, load: ImageLoader, limit = IMAGE_LIMIT): Promise<File> {
  if (!file.type.startsWith('image/') || file.size <= limit) return file;
  let image: LoadedImage;
  try {
    image = await load(file);
  } catch {
    throw new Error('Failed to load image for resizing');
  }
  const type = file.type || 'image/jpeg';
  let step: ShrinkStep | undefined = firstStep(image.width, image.height, file.size, limit);
  for (let attempt = 1; step && attempt <= MAX_SHRINK_ATTEMPTS; attempt++) {
    const blob = await image.draw(Math.max(1, step.width), Math.max(1, step.height), type, step.quality);
    if (blob.size <= limit) return new File([blob], file.name, { type });
    step = nextStep(step);
  }
  throw new Error(`Could not resize image to under 10MB after ${MAX_SHRINK_ATTEMPTS} attempts`);
}

const canvasLoad: ImageLoader = async (file) => {
  const bitmap = await createImageBitmap(file);
  return {
    width: bitmap.width,
    height: bitmap.height,
    draw: (width, height, type, quality) => {
      const canvas = document.createElement('canvas');
      canvas.width = width;
      canvas.height = height;
      canvas.getContext('2d')?.drawImage(bitmap, 0, 0, width, height);
      return new Promise<Blob>((resolve, reject) =>
        canvas.toBlob((blob) => (blob ? resolve(blob) : reject(new Error('Failed to encode image'))), type, quality),
      );
    },
  };
};

/** Shrinks an image above 10 MiB by drawing it smaller on a canvas. */
export function shrinkImage(file: File): Promise<File> {
  return shrinkWith(file, canvasLoad);
}

/** A refusal of the image host, with the text it gave (for example "The file is empty"). */
export class UploadRefused extends Error {
  override name = 'UploadRefused';
  constructor(
    readonly status: number,
    message: string,
  ) {
    super(message);
  }
}

/**
 * A multipart POST with one part "file"; progress (0–100) comes from the request's upload events.
 * Rejects with `UploadRefused` on a status outside 2xx, an AbortError on cancel.
 */
export function postFile(url: string, file: File, progress: (percent: number) => void, signal: AbortSignal): Promise<void> {
  return new Promise((resolve, reject) => {
    if (signal.aborted) return reject(new DOMException('Upload cancelled', 'AbortError'));
    const request = new XMLHttpRequest();
    const form = new FormData();
    form.append('file', file, file.name);
    request.open('POST', url);
    request.upload.onprogress = (event) => {
      if (event.lengthComputable && event.total > 0) progress((event.loaded / event.total) * 100);
    };
    request.onload = () => {
      if (request.status >= 200 && request.status < 300) return resolve();
      reject(new UploadRefused(request.status, request.responseText || 'Failed to upload image'));
    };
    request.onerror = () => reject(new Error('Failed to upload image'));
    request.onabort = () => reject(new DOMException('Upload cancelled', 'AbortError'));
    signal.addEventListener('abort', () => request.abort(), { once: true });
    request.send(form);
  });
}

/**
 * The first report of `awaitFile` for the id. The stream reconnects by itself after a dropped
 * connection; only a close for good (the platform's refusal, such as "The file is not a video")
 * or the optional time limit ends the wait with an error.
 */
export function awaitFile(id: bigint, signal: AbortSignal, timeoutMs = 0): Promise<FileRecord> {
  return new Promise((resolve, reject) => {
    if (signal.aborted) return reject(new DOMException('Upload cancelled', 'AbortError'));
    const socket = apiClient.awaitFile(id);
    let settled = false;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const finish = (run: () => void) => {
      if (settled) return;
      settled = true;
      clearTimeout(timer);
      signal.removeEventListener('abort', onAbort);
      socket.close();
      run();
    };
    const onAbort = () => finish(() => reject(new DOMException('Upload cancelled', 'AbortError')));
    if (timeoutMs > 0) timer = setTimeout(() => finish(() => reject(new Error('The uploaded file was not ready in time'))), timeoutMs);
    socket.listen((record) => {
      if (record && typeof record === 'object' && 'id' in record) finish(() => resolve(record));
    });
    socket.on('close', (event) => {
      // The socket decides after its hooks whether it retries; look once it has.
      const reason = (event as CloseEvent).reason;
      setTimeout(() => {
        if (socket.closed) finish(() => reject(new Error(reason || 'The file stream closed before the file was ready')));
      }, 0);
    });
    signal.addEventListener('abort', onAbort, { once: true });
  });
}

export interface ImageUploadStages {
  /** 'shrinking' while an oversized picture is made smaller, 'uploading' with percent, 'processing' until ready. */
  onStage?(stage: 'shrinking' | 'uploading' | 'processing', percent?: number): void;
}

/**
 * A picture on its own (no post draft): shrink, `authorizeImageUpload`, POST, `confirmImageUpload`,
 * and the ready record.
 */
export async function uploadStandaloneImage(
  file: File,
  reason: 'ChatAttachment' | 'PostAttachment' | 'ChannelLogo' | 'ProfilePicture' | 'ActiveChannelBackground' | 'AwayChannelBackground',
  signal: AbortSignal,
  options: ImageUploadStages & { channelId?: bigint } = {},
): Promise<FileRecord> {
  if (file.size > IMAGE_LIMIT) options.onStage?.('shrinking');
  const small = await shrinkImage(file);
  const slot = await apiClient.authorizeImageUpload({ reason, channelId: options.channelId });
  const ready = awaitFile(slot.id, signal, 60_000);
  // The wait is settled below either way; this keeps an early failure from going unheard.
  ready.catch(() => {});
  options.onStage?.('uploading', 0);
  await postFile(slot.url, small, (percent) => options.onStage?.('uploading', percent), signal);
  options.onStage?.('processing');
  await apiClient.confirmImageUpload(slot.id);
  return ready;
}

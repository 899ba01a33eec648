// Sending a recorded clip: a one-time upload address from the platform, one PUT of the clip to it,
// the confirmation, then the message that carries it.
import type { ChatMessage } from '../../foundation/operations.ts';
import { reduceWaveform } from './waveform.ts';

export type ClipMediaType = 'audio' | 'video' | 'hologram';

export interface ClipApi {
  authorizeMediaUpload(req: { mediaType: ClipMediaType; mimeType: string; fileName: string }): Promise<{ id: bigint; url: string }>;
  confirmMediaUpload(id: bigint): Promise<boolean>;
  sendVoiceMessage(req: {
    chat: bigint;
    fileId: bigint;
    mediaType: ClipMediaType;
    duration: number;
    waveform?: number[];
    isVoicemail?: boolean;
    callId?: bigint;
  }): Promise<ChatMessage>;
}

export interface Clip {
  blob: Blob;
  mediaType: ClipMediaType;
  /** Whole seconds, as counted while recording. */
  seconds: number;
  /** One mean level per recorded second. */
  samples?: number[];
  isVoicemail?: boolean;
  callId?: bigint;
}

/** The container type without codec parameters: what the upload is authorised and sent as. */
export function containerType(type: string, mediaType: ClipMediaType): string {
  const base = type.split(';')[0].trim().toLowerCase();
  if (/^(audio|video)\/(webm|mp4|ogg)$/.test(base)) return base;
  return mediaType === 'audio' ? 'audio/webm' : 'video/webm';
}

/** `<mode>-message-<ms>.<ext>` for the recorder panel, `voice-<ms>.webm` for the composer's microphone. */
export function clipFileName(clip: Pick<Clip, 'mediaType'>, type: string, inline: boolean, now = Date.now()): string {
  const ext = type.endsWith('/mp4') ? 'mp4' : type.endsWith('/ogg') ? 'ogg' : 'webm';
  return inline ? `voice-${now}.${ext}` : `${clip.mediaType}-message-${now}.${ext}`;
}

export async function sendClip(
  api: ClipApi,
  put: (url: string, init: RequestInit) => Promise<Response>,
  chat: bigint,
  clip: Clip,
  inline = false,
): Promise<ChatMessage> {
  if (clip.blob.size === 0) throw new Error('The recording is empty');
  const type = containerType(clip.blob.type, clip.mediaType);
  const upload = await api.authorizeMediaUpload({ mediaType: clip.mediaType, mimeType: type, fileName: clipFileName(clip, type, inline) });
  const answer = await put(upload.url, { method: 'PUT', headers: { 'Content-Type': type }, body: clip.blob });
  if (!answer.ok) throw new Error('Upload failed');
  await api.confirmMediaUpload(upload.id);
  return api.sendVoiceMessage({
    chat,
    fileId: upload.id,
    mediaType: clip.mediaType,
    duration: clip.seconds,
    ...(clip.samples?.length ? { waveform: reduceWaveform(clip.samples) } : {}),
    isVoicemail: clip.isVoicemail ?? false,
    ...(clip.callId !== undefined ? { callId: clip.callId } : {}),
  });
}

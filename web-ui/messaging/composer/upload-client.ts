// The network side of a chat attachment: the Platform API calls and the image host's form POST,
// through the picture-upload helper post attachments use as well.
import { apiClient } from '../../foundation/api-client.ts';
import type { FileRecord } from '../../foundation/operations.ts';
import { awaitFile, postFile, shrinkImage } from '../../shared/image-upload.ts';
import type { UploadDeps } from './attachments.svelte.ts';

/** How long the platform may take to report an uploaded file ready. */
const AWAIT_FILE_MS = 60_000;

export function chatUploadDeps(fileReady?: (record: FileRecord) => void): UploadDeps {
  return {
    authorize: () => apiClient.authorizeImageUpload({ reason: 'ChatAttachment' }),
    post: postFile,
    awaitFile: (id, signal) => awaitFile(id, signal, AWAIT_FILE_MS),
    confirm: (id) => apiClient.confirmImageUpload(id),
    shrink: shrinkImage,
    fileReady,
  };
}

// A post whose uploads had started is kept in the page's IndexedDB (files included) until it is
// published or let go, so closing the app mid-upload can be followed by Resume at the next start.
import type { AttachmentKind } from './post-draft.svelte.ts';

export interface PendingAttachment {
  file: File;
  kind: AttachmentKind;
  slotId: bigint;
  uploadURL: string;
  ready: boolean;
}

export interface PendingPost {
  /** Whose post it is: only they are offered to resume it. */
  author: bigint;
  draftId: bigint;
  body: string;
  group?: bigint;
  replyTo?: bigint;
  echoing?: bigint;
  attachments: PendingAttachment[];
}

const DB = 'qelt-posting';
const STORE = 'pending';
const KEY = 'current';

function open(): Promise<IDBDatabase> {
  return new Promise((resolve, reject) => {
    const request = indexedDB.open(DB, 1);
    request.onupgradeneeded = () => request.result.createObjectStore(STORE);
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error ?? new Error('Failed to open the pending post store'));
  });
}

async function run<T>(mode: IDBTransactionMode, work: (store: IDBObjectStore) => IDBRequest): Promise<T> {
  const db = await open();
  try {
    return await new Promise<T>((resolve, reject) => {
      const request = work(db.transaction(STORE, mode).objectStore(STORE));
      request.onsuccess = () => resolve(request.result as T);
      request.onerror = () => reject(request.error ?? new Error('Pending post store failed'));
    });
  } finally {
    db.close();
  }
}

export function savePending(post: PendingPost): Promise<void> {
  return run<unknown>('readwrite', (s) => s.put(post, KEY)).then(() => undefined);
}

export function loadPending(): Promise<PendingPost | undefined> {
  return run<PendingPost | undefined>('readonly', (s) => s.get(KEY));
}

export function clearPending(): Promise<void> {
  return run<unknown>('readwrite', (s) => s.delete(KEY)).then(() => undefined);
}

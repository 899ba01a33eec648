import { beforeEach, describe, expect, it, vi } from 'vitest';
import { AttachmentUploads, MAX_ATTACHMENTS, type UploadDeps } from './attachments.svelte.ts';

const file = (name: string) => new File(['x'], name, { type: 'image/png' });
const deferred = <T>() => {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => ((resolve = res), (reject = rej)));
  return { promise, resolve, reject };
};

describe('attachment uploads', () => {
  let nextId: bigint;
  let deps: UploadDeps & { calls: string[] };

  beforeEach(() => {
    nextId = 100n;
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const calls: string[] = [];
    deps = {
      calls,
      shrink: async (f) => f,
      authorize: async () => ({ id: nextId++, url: 'http://img.test/upload' }),
      post: async (_url, f, progress) => {
        calls.push(`post ${f.name}`);
        progress(50);
        progress(100);
      },
      awaitFile: async (id) => ({ id }),
      confirm: async (id) => void calls.push(`confirm ${id}`),
    };
  });

  it('runs authorize → post → confirm → ready, and lists ids in the order they became ready', async () => {
    const slow = deferred<undefined>();
    const post = deps.post;
    deps.post = (url, f, progress, signal) => (f.name === 'a.png' ? slow.promise : post(url, f, progress, signal));
    const uploads = new AttachmentUploads(deps);
    const added = uploads.add([file('a.png'), file('b.png')]);
    await vi.waitFor(() => expect(uploads.items[1].status).toBe('ready'));
    expect(uploads.uploading).toBe(true);
    slow.resolve(undefined);
    await added;
    expect(uploads.items.map((a) => [a.name, a.status, a.progress])).toEqual([['a.png', 'ready', 100], ['b.png', 'ready', 100]]);
    // b was ready first.
    expect(uploads.readyIds).toEqual([101n, 100n]);
  });

  it('uploads files from the chooser one after another', async () => {
    const uploads = new AttachmentUploads(deps);
    await uploads.add([file('a.png'), file('b.png')], true);
    expect(deps.calls).toEqual(['post a.png', 'confirm 100', 'post b.png', 'confirm 101']);
  });

  it('keeps a failed upload with retry, and sending waits until it is retried or removed', async () => {
    const uploads = new AttachmentUploads(deps);
    deps.post = async () => Promise.reject(new Error('connection refused'));
    await uploads.add([file('a.png')]);
    expect(uploads.items[0].status).toBe('failed');
    expect(uploads.failed).toBe(true);
    expect(uploads.readyIds).toEqual([]);
    deps.post = async () => {};
    await uploads.retry(uploads.items[0].key);
    expect(uploads.items[0].status).toBe('ready');
    expect(uploads.failed).toBe(false);
  });

  it.each([
    ['the file never becomes ready', (d: UploadDeps) => (d.awaitFile = () => Promise.reject(new Error('The file is not an image')))],
    ['the platform refuses to confirm', (d: UploadDeps) => (d.confirm = () => Promise.reject(new Error('404')))],
    ['the image cannot be shrunk', (d: UploadDeps) => (d.shrink = () => Promise.reject(new Error('Failed to load image for resizing')))],
  ])('fails when %s', async (_what, breakIt) => {
    breakIt(deps);
    const uploads = new AttachmentUploads(deps);
    await uploads.add([file('a.png')]);
    expect(uploads.items[0].status).toBe('failed');
  });

  it('cancels an upload in flight when removed, and its late answer changes nothing', async () => {
    const posting = deferred<undefined>();
    let signal!: AbortSignal;
    deps.post = (_u, _f, _p, s) => ((signal = s), posting.promise);
    const uploads = new AttachmentUploads(deps);
    const added = uploads.add([file('a.png')]);
    await vi.waitFor(() => expect(signal).toBeDefined());
    uploads.remove(uploads.items[0].key);
    expect(signal.aborted).toBe(true);
    posting.resolve(undefined);
    await added;
    expect(uploads.items).toEqual([]);
    expect(deps.calls).toEqual([]);
  });

  it('takes no more than the message limit', async () => {
    const uploads = new AttachmentUploads(deps);
    await uploads.add(Array.from({ length: MAX_ATTACHMENTS + 2 }, (_, i) => file(`${i}.png`)));
    expect(uploads.items).toHaveLength(MAX_ATTACHMENTS);
    expect(uploads.room).toBe(0);
  });

  it('keeps an edited attachment until its edit is ready, and keeps it when the edit fails', async () => {
    const uploads = new AttachmentUploads(deps);
    await uploads.add([file('a.png'), file('b.png')]);
    const gate = deferred<undefined>();
    const post = deps.post;
    deps.post = (url, f, progress, signal) => (f.name === 'a-edit.png' ? gate.promise : post(url, f, progress, signal));
    const edit = uploads.replace(uploads.items[0].key, file('a-edit.png'));
    await vi.waitFor(() => expect(uploads.items.map((a) => a.name)).toEqual(['a.png', 'b.png', 'a-edit.png']));
    gate.resolve(undefined);
    await edit;
    expect(uploads.items.map((a) => [a.name, a.status])).toEqual([['b.png', 'ready'], ['a-edit.png', 'ready']]);
    expect(uploads.readyIds).toEqual([101n, 102n]);

    deps.post = async () => Promise.reject(new Error('HTTP 500'));
    await uploads.replace(uploads.items[0].key, file('b-edit.png'));
    expect(uploads.items.map((a) => [a.name, a.status])).toEqual([['b.png', 'ready'], ['a-edit.png', 'ready'], ['b-edit.png', 'failed']]);
  });
});

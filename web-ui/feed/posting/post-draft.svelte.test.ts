import { describe, expect, it, vi } from 'vitest';
import type { FileRecord, Post, UploadSlot } from '../../foundation/operations.ts';
import { PostDraft, type DraftRequest, type PostingDeps } from './post-draft.svelte.ts';

const GiB = 1024 ** 3;

function file(name: string, type: string, size = 100): File {
  const f = new File([new Uint8Array(1)], name, { type });
  Object.defineProperty(f, 'size', { value: size });
  return f;
}

/** A deferred result the test settles by hand. */
function later<T>() {
  let resolve!: (value: T) => void;
  let reject!: (err: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

function setup(over: Partial<PostingDeps> = {}) {
  const calls: string[] = [];
  const ready = new Map<bigint, ReturnType<typeof later<FileRecord>>>();
  const deps: PostingDeps = {
    draftPost: vi.fn(async (req: DraftRequest) => {
      calls.push(`draft ${req.attachments.length}`);
      return { id: 99n, packs: req.attachments.map((_, i) => ({ id: BigInt(i + 1), uploadURL: `u${i + 1}` })) };
    }),
    finalizePost: vi.fn(async ({ id }: { id: bigint }) => {
      calls.push(`finalize ${id}`);
      return { id } as Post;
    }),
    track: vi.fn(),
    shrink: async (f) => f,
    preview: async () => ({ url: 'data:x' }),
    upload: vi.fn(async (slot: UploadSlot) => {
      calls.push(`upload ${slot.id}`);
    }),
    awaitFile: (id) => {
      const wait = later<FileRecord>();
      ready.set(id, wait);
      return wait.promise;
    },
    ...over,
  };
  const published: bigint[] = [];
  const draft = new PostDraft(deps, (_post, id) => published.push(id));
  return { draft, deps, calls, ready, published };
}

const settle = () => new Promise((r) => setTimeout(r, 0));

async function prepared(draft: PostDraft, files: File[]) {
  draft.add(files);
  await settle();
}

describe('publishing a post', () => {
  it('goes from draft straight to publish when there are no attachments', async () => {
    const { draft, calls, published } = setup();
    draft.body = 'Hello';
    await draft.submit();
    expect(calls).toEqual(['draft 0', 'finalize 99']);
    expect(published).toEqual([99n]);
    expect([draft.body, draft.phase]).toEqual(['', 'editing']);
  });

  it('sends the text with markup characters kept as text and line breaks as breaks', async () => {
    const { draft, deps } = setup();
    draft.body = '  I <3 this & that\nsecond line ';
    await draft.submit();
    expect(deps.draftPost).toHaveBeenCalledWith(expect.objectContaining({ body: 'I &lt;3 this &amp; that<br>second line' }));
  });

  it('publishes only after the last of three files is reported ready, in any order', async () => {
    const { draft, calls, ready, published } = setup();
    await prepared(draft, [file('a.png', 'image/png'), file('b.jpg', 'image/jpeg'), file('c.mp4', 'video/mp4')]);
    const submitted = draft.submit();
    await settle();
    expect(calls).toEqual(['draft 3', 'upload 1', 'upload 2', 'upload 3']);
    for (const id of [3n, 1n]) ready.get(id)!.resolve({ id });
    await settle();
    expect(draft.pending).toBe(1);
    expect(published).toEqual([]);
    ready.get(2n)!.resolve({ id: 2n });
    await submitted;
    expect(published).toEqual([99n]);
  });

  it('shows "Unknown frontend error" for a draft refused without a reason, and keeps everything', async () => {
    const { draft, deps } = setup({ draftPost: async () => ({}) });
    draft.body = 'Kept';
    await prepared(draft, [file('a.png', 'image/png')]);
    await draft.submit();
    expect([draft.error, draft.phase, draft.body, draft.attachments.length]).toEqual(['Unknown frontend error', 'editing', 'Kept', 1]);
    expect(deps.track).toHaveBeenCalledWith('error', expect.objectContaining({ stage: 'draft' }));
  });
});

describe('when something fails after the draft', () => {
  it('keeps the draft after a failed upload and sends only what is missing on retry', async () => {
    let fail = true;
    const { draft, calls, ready, published } = setup({
      upload: async (slot) => {
        calls.push(`upload ${slot.id}`);
        if (slot.id === 2n && fail) throw new Error('The video host answered 503');
      },
    });
    draft.body = 'two files';
    await prepared(draft, [file('a.png', 'image/png'), file('b.mp4', 'video/mp4')]);
    const first = draft.submit();
    await settle();
    ready.get(1n)!.resolve({ id: 1n });
    await first;
    expect([draft.phase, draft.failure, draft.body]).toEqual(['stalled', 'upload', 'two files']);
    expect(draft.attachments.map((a) => [a.state, a.error])).toEqual([['ready', undefined], ['failed', 'The video host answered 503']]);

    fail = false;
    const again = draft.retry();
    await settle();
    ready.get(2n)!.resolve({ id: 2n });
    await again;
    expect(calls).toEqual(['draft 2', 'upload 1', 'upload 2', 'upload 2', 'finalize 99']);
    expect(published).toEqual([99n]);
  });

  it('says so when publishing hits the rate limit, and publishes the same draft on retry', async () => {
    let refuse = true;
    const { draft, published } = setup({
      finalizePost: async ({ id }) => {
        if (refuse) throw Object.assign(new Error('Too many requests'), { code: 429 });
        return { id } as Post;
      },
    });
    draft.body = 'Hello';
    await draft.submit();
    expect([draft.phase, draft.failure, draft.body]).toEqual(['stalled', 'rateLimit', 'Hello']);
    refuse = false;
    await draft.retry();
    expect(published).toEqual([99n]);
  });
});

describe('choosing files', () => {
  it('refuses before upload what the client can tell the service would refuse', async () => {
    const notReadable = Object.assign(new Error('not a video'), { name: 'NotReadable' });
    const { draft } = setup({
      preview: async (f) => {
        if (f.name === 'fake.mp4') throw notReadable;
        return { seconds: f.name === 'long.mp4' ? 36_000 : 20 };
      },
    });
    await prepared(draft, [
      file('notes.txt', 'text/plain'), file('zero.png', 'image/png', 0), file('huge.mp4', 'video/mp4', 2 * GiB),
      file('fake.mp4', 'video/mp4'), file('long.mp4', 'video/mp4'), file('fine.mov', 'video/quicktime'),
    ]);
    expect(draft.refusals).toEqual([
      { file: 'notes.txt', reason: 'type' }, { file: 'zero.png', reason: 'empty' }, { file: 'huge.mp4', reason: 'tooBig' },
      { file: 'fake.mp4', reason: 'unreadable' }, { file: 'long.mp4', reason: 'tooLong' },
    ]);
    expect(draft.attachments.map((a) => [a.file.name, a.kind])).toEqual([['fine.mov', 'video']]);
  });

  it('keeps an edited picture in its place', async () => {
    const { draft } = setup();
    await prepared(draft, [file('1.png', 'image/png'), file('2.png', 'image/png'), file('3.png', 'image/png')]);
    draft.replace(draft.attachments[1].key, file('2-edited.png', 'image/png'));
    await settle();
    expect(draft.attachments.map((a) => a.file.name)).toEqual(['1.png', '2-edited.png', '3.png']);
  });

  it('shrinks a picture above 10 MiB before the draft announces its size', async () => {
    const { draft, deps } = setup({ shrink: async (f) => file(f.name, f.type, 5 * 1024 * 1024) });
    await prepared(draft, [file('big.jpg', 'image/jpeg', 25 * 1024 * 1024)]);
    void draft.submit();
    await settle();
    expect(deps.draftPost).toHaveBeenCalledWith(expect.objectContaining({ attachments: [{ filename: 'big.jpg', type: 'image/jpeg', size: 5 * 1024 * 1024 }] }));
  });
});

describe('a post cut off by closing the app', () => {
  it('is kept once drafted, and on resume sends only what was not ready before publishing', async () => {
    const kept: unknown[] = [];
    const { draft, calls, ready, published } = setup({ keep: (post) => kept.push(post && { draftId: post.draftId, ready: post.attachments.map((a) => a.ready) }) });
    draft.author = 5n;
    draft.body = 'cut off';
    await prepared(draft, [file('a.png', 'image/png'), file('b.mp4', 'video/mp4')]);
    void draft.submit();
    await settle();
    ready.get(1n)!.resolve({ id: 1n });
    await settle();
    expect(kept).toEqual([{ draftId: 99n, ready: [false, false] }, { draftId: 99n, ready: [true, false] }]);

    // The next start: a fresh creator takes it up.
    const next = setup();
    const resumed = next.draft.resume({
      author: 5n, draftId: 99n, body: 'cut off',
      attachments: [
        { file: file('a.png', 'image/png'), kind: 'image', slotId: 1n, uploadURL: 'u1', ready: true },
        { file: file('b.mp4', 'video/mp4'), kind: 'video', slotId: 2n, uploadURL: 'u2', ready: false },
      ],
    });
    await settle();
    next.ready.get(2n)!.resolve({ id: 2n });
    await resumed;
    expect(next.calls).toEqual(['upload 2', 'finalize 99']);
    expect(next.published).toEqual([99n]);
    expect(calls).toEqual(['draft 2', 'upload 1', 'upload 2']);
    expect(published).toEqual([]);
  });
});

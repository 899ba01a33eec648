import { describe, expect, it, vi } from 'vitest';
import type { ChatMessage, ThreadReplyEvent } from '../foundation/operations.ts';
import { ThreadSession, type ThreadApi } from './thread.svelte.ts';

const ME = 1n;
const CHAT = 9n;
const PARENT = 100n;
const reply = (id: number, content: string, author = 2n): ChatMessage => ({ id: BigInt(id), chat: CHAT, author, content, replyTo: PARENT, threadOnly: true, created: new Date(0) });

function setup(send: (req: { content: string; threadOnly?: boolean }) => Promise<ChatMessage>) {
  let push: (event: ThreadReplyEvent) => void = () => {};
  const socket = { listen: (l: typeof push) => void (push = l), close: vi.fn(), on: () => {} };
  const api = {
    getThreadReplies: vi.fn(async () => ({ parentMessage: reply(100, 'parent', 3n), replies: [reply(101, 'a'), reply(102, 'b')], hasMore: false })),
    listenForThreadReplies: vi.fn(() => socket),
    sendChatMessage: vi.fn(send),
  } as unknown as ThreadApi & { sendChatMessage: ReturnType<typeof vi.fn> };
  const thread = new ThreadSession(api, CHAT, PARENT, ME);
  return { api, thread, socket, push: (e: ThreadReplyEvent) => push(e) };
}

const contents = (thread: ThreadSession) => thread.replies.map((r) => `${r.content}${r._pending ? '…' : ''}${r._failed ? '!' : ''}`);

describe('ThreadSession', () => {
  it('loads the parent and replies, then follows new, edited and deleted replies', async () => {
    const { thread, push, socket } = setup(async () => reply(0, ''));
    await thread.open();
    expect(thread.parent?.content).toBe('parent');
    push({ type: 'new', message: reply(103, 'c') });
    push({ type: 'new', message: reply(103, 'c') });
    push({ type: 'edit', message: reply(101, 'a2') });
    push({ type: 'delete', messageId: 102n });
    push({ type: 'edit', message: reply(999, 'stranger') });
    expect(contents(thread)).toEqual(['a2', 'c']);
    thread.close();
    expect(socket.close).toHaveBeenCalled();
  });

  it('keeps one copy of my reply when the stream delivers it before the send answers', async () => {
    let answer: (m: ChatMessage) => void = () => {};
    const { api, thread, push } = setup(() => new Promise((resolve) => (answer = resolve)));
    await thread.open();
    thread.alsoToChannel = true;
    const sending = thread.send('  mine ');
    expect(contents(thread)).toEqual(['a', 'b', 'mine…']);
    expect(api.sendChatMessage).toHaveBeenCalledWith({ chat: CHAT, content: 'mine', replyTo: PARENT, threadOnly: false });
    push({ type: 'new', message: reply(104, 'mine', ME) });
    answer(reply(104, 'mine', ME));
    await sending;
    expect(contents(thread)).toEqual(['a', 'b', 'mine']);
  });

  it('marks a refused reply failed, and Retry sends the same text again', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    let fail = true;
    const { api, thread } = setup(async (req) => {
      if (fail) throw new Error('offline');
      return reply(105, req.content, ME);
    });
    await thread.open();
    await thread.send('again');
    expect(contents(thread)).toEqual(['a', 'b', 'again!']);
    fail = false;
    thread.retry(thread.replies[2]._tempId!);
    await vi.waitFor(() => expect(contents(thread)).toEqual(['a', 'b', 'again']));
    expect(api.sendChatMessage).toHaveBeenLastCalledWith({ chat: CHAT, content: 'again', replyTo: PARENT, threadOnly: true });
  });
});

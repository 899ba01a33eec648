import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ChatMessage, ChatStreamEvent, TypingEvent, User } from '../foundation/operations.ts';
import { ChatSession, outboxKey, type ChatApi } from './chat-session.svelte.ts';

const ME = 1n;
const BOB = 2n;
const CHAT = 9n;
const user = (id: bigint, username: string) => ({ id, username }) as User;
const stored = (id: number, content: string, author = BOB): ChatMessage => ({ id: BigInt(id) * 1000n, chat: CHAT, author, content, created: new Date(0) });

class FakeSocket<T> {
  listeners: ((m: T) => void)[] = [];
  closed = false;
  listen(l: (m: T) => void) {
    this.listeners.push(l);
  }
  on() {}
  close() {
    this.closed = true;
  }
  push(m: T) {
    for (const l of this.listeners) l(m);
  }
}

function setup(options: { send?: (content: string) => Promise<ChatMessage>; sticker?: () => Promise<ChatMessage>; storage?: Map<string, string> } = {}) {
  const chatSocket = new FakeSocket<ChatStreamEvent>();
  const typingSocket = new FakeSocket<TypingEvent>();
  const calls: string[] = [];
  const api = {
    // Pages of 50 below `before`, from a history of 6 000.
    listChatMessages: async (req: { before?: bigint }) => {
      const top = req.before === undefined ? 6000 : Number(req.before / 1000n);
      const ids = Array.from({ length: 50 }, (_, k) => top - 50 + k);
      return { messages: ids.map((i) => stored(i, `m${i}`)), hasMore: top > 50 };
    },
    sendChatMessage: (req: { content: string }) => (calls.push(`send ${req.content}`), options.send?.(req.content) ?? Promise.resolve(stored(50, req.content, ME))),
    sendStickerMessage: (req: { stickerId: bigint }) => (calls.push(`sticker ${req.stickerId}`), options.sticker?.() ?? Promise.resolve({ ...stored(51, 'wave', ME), messageType: 'sticker' })),
    editChatMessage: async () => stored(1, 'x'),
    deleteChatMessage: async () => undefined,
    markChatRead: async (req: { messageId: bigint }) => void calls.push(`read ${req.messageId}`),
    getPinnedMessages: async () => ({ messages: [] }),
    pinChatMessage: async () => undefined,
    unpinChatMessage: async () => undefined,
    createReport: async () => ({}),
    sendTypingIndicator: async (req: { isTyping: boolean }) => void calls.push(`typing ${req.isTyping}`),
    getFile: async () => ({ id: 0n }),
    listenForChatMessages: () => chatSocket,
    listenForTypingIndicators: () => typingSocket,
  } as unknown as ChatApi;
  const storage = options.storage ?? new Map<string, string>();
  const session = new ChatSession({
    api,
    chat: { id: CHAT, type: 'dm', creator: ME, created: new Date(0) },
    members: [],
    users: [user(ME, 'ann'), user(BOB, 'bob')],
    me: ME,
    files: new Map(),
    online: () => true,
    storage: { getItem: (k) => storage.get(k) ?? null, setItem: (k, v) => void storage.set(k, v), removeItem: (k) => void storage.delete(k) },
  });
  session.open();
  return { session, chatSocket, typingSocket, calls, storage };
}

const flush = async () => {
  for (let i = 0; i < 10; i++) await Promise.resolve();
};

describe('the chat session', () => {
  beforeEach(() => vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] }));
  afterEach(() => vi.useRealTimers());

  it('loads history, marks the newest read, and ignores unknown, foreign and malformed events', async () => {
    const { session, calls } = setup();
    await session.loadHistory();
    expect(calls).toEqual([`read ${stored(5999, '').id}`]);
    const before = session.messages;
    for (const event of [
      { type: 'mystery', chatId: CHAT },
      { type: 'new', chatId: 77n, message: stored(3, 'elsewhere') },
      { type: 'edit', chatId: CHAT, message: stored(99, 'never loaded') },
      { type: 'delete', chatId: CHAT, messageId: 12345n },
      { type: 'new', chatId: CHAT },
      null,
    ]) {
      expect(() => session.chatEvent(event as ChatStreamEvent)).not.toThrow();
    }
    expect(session.messages).toEqual(before);
  });

  it('shows my message once when the stream echoes it before the send answers', async () => {
    let answer!: (m: ChatMessage) => void;
    const { session, chatSocket } = setup({ send: () => new Promise((resolve) => (answer = resolve)) });
    await session.loadHistory();
    session.send('hi there');
    const echo = stored(60, 'hi there', ME);
    chatSocket.push({ type: 'new', chatId: CHAT, message: echo });
    expect(session.messages.filter((m) => m.content === 'hi there')).toHaveLength(1);
    answer(echo);
    await flush();
    expect(session.messages.filter((m) => m.content === 'hi there')).toEqual([expect.objectContaining({ id: echo.id, _pending: false })]);
  });

  it('keeps failed messages across a reload and brings them back as failed', async () => {
    const storage = new Map<string, string>();
    const first = setup({ send: () => Promise.reject(new Error('offline')), storage });
    await first.session.loadHistory();
    first.session.send('do not lose me');
    await flush();
    expect(first.session.messages.at(-1)).toMatchObject({ _failed: true });
    expect(JSON.parse(storage.get(outboxKey(CHAT))!)).toEqual([expect.objectContaining({ content: 'do not lose me' })]);
    first.session.close();

    const second = setup({ storage });
    second.session.restoreOutbox();
    await second.session.loadHistory();
    expect(second.session.messages.at(-1)).toMatchObject({ content: 'do not lose me', _failed: true });
    second.session.retry(second.session.messages.at(-1)!._tempId!);
    await flush();
    expect(storage.has(outboxKey(CHAT))).toBe(false);
    expect(second.session.messages.filter((m) => m.content === 'do not lose me')).toHaveLength(1);
  });

  it('sends a sticker past the queue, retries a failed one as a sticker, and never keeps it as text', async () => {
    let fail = true;
    const { session, calls, storage } = setup({ sticker: () => (fail ? Promise.reject(new Error('down')) : Promise.resolve({ ...stored(52, 'wave', ME), messageType: 'sticker' })) });
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const local = session.sendSticker({ id: 101n, url: 'http://p.test/stickers/blobs/wave.svg', name: 'wave' });
    expect(local).toMatchObject({ messageType: 'sticker', content: 'wave', _pending: true, metadata: { stickerId: '101', stickerName: 'wave' } });
    await flush();
    expect(session.messages.at(-1)).toMatchObject({ _failed: true, messageType: 'sticker' });
    expect(storage.size).toBe(0);
    fail = false;
    session.retry(session.messages.at(-1)!._tempId!);
    await flush();
    expect(calls.filter((c) => c.startsWith('sticker') || c.startsWith('send'))).toEqual(['sticker 101', 'sticker 101']);
    expect(session.messages.at(-1)).toMatchObject({ id: stored(52, '').id, messageType: 'sticker' });
    expect(session.messages.at(-1)?._failed).toBeFalsy();
  });

  it('shows typists among the participants only, for five seconds, and signals my own typing at most every three', async () => {
    const { session, typingSocket, calls } = setup();
    typingSocket.push({ chatId: CHAT, userId: BOB, isTyping: true, timestamp: new Date() });
    typingSocket.push({ chatId: CHAT, userId: 404n, isTyping: true, timestamp: new Date() });
    typingSocket.push({ chatId: CHAT, userId: ME, isTyping: true, timestamp: new Date() });
    expect([...session.typing.values()]).toEqual(['bob']);
    vi.advanceTimersByTime(5000);
    expect(session.typing.size).toBe(0);

    session.composing(10_000);
    session.composing(11_000);
    session.composing(13_000);
    expect(calls.filter((c) => c.startsWith('typing'))).toEqual(['typing true', 'typing true']);
    vi.advanceTimersByTime(5000);
    expect(calls.at(-1)).toBe('typing false');
  });
});

describe('during a burst', () => {
  it('keeps the rows bounded as older pages load, and reports reading with at most one request waiting', async () => {
    const { session, chatSocket, calls } = setup();
    await session.loadHistory();
    for (let n = 0; n < 10; n++) await session.loadHistory(true);
    expect(session.messages).toHaveLength(550);
    expect(session.visible.length).toBeLessThanOrEqual(240);
    expect(session.visible[0]).toBe(session.messages[0]);
    expect(session.windowStart).toBe(0);

    const before = calls.length;
    for (let i = 0; i < 50; i++) chatSocket.push({ type: 'new', chatId: CHAT, message: stored(7000 + i, `burst ${i}`) });
    await flush();
    const reads = calls.slice(before).filter((c) => c.startsWith('read'));
    expect(reads).toEqual([`read ${stored(7000, '').id}`, `read ${stored(7049, '').id}`]);
    expect(session.messages.filter((m) => m.content?.startsWith('burst'))).toHaveLength(50);
  });
});

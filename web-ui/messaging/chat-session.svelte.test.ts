import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ChatMessage, ChatStreamEvent, TypingEvent, User } from '../foundation/operations.ts';
import { CATCH_UP_PAGES, ChatSession, outboxKey, WINDOW_SIZE, type ChatApi } from './chat-session.svelte.ts';

const ME = 1n;
const BOB = 2n;
const CHAT = 9n;
const user = (id: bigint, username: string) => ({ id, username }) as User;
const stored = (id: number, content: string, author = BOB): ChatMessage => ({ id: BigInt(id) * 1000n, chat: CHAT, author, content, created: new Date(0) });

class FakeSocket<T> {
  listeners: ((m: T) => void)[] = [];
  hooks: { kind: string; hook: (e: Event) => void }[] = [];
  closed = false;
  listen(l: (m: T) => void) {
    this.listeners.push(l);
  }
  on(kind: string, hook: (e: Event) => void) {
    this.hooks.push({ kind, hook });
  }
  /** A connection opens and the platform acknowledges it. */
  connect() {
    for (const kind of ['open', 'message']) for (const h of this.hooks) if (h.kind === kind) h.hook(new Event(kind));
  }
  drop() {
    for (const h of this.hooks) if (h.kind === 'close') h.hook(Object.assign(new Event('close'), { code: 1006 }));
  }
  close() {
    this.closed = true;
  }
  push(m: T) {
    for (const l of this.listeners) l(m);
  }
}

type Page = { messages: ChatMessage[]; hasMore: boolean };

function setup(
  options: {
    send?: (content: string) => Promise<ChatMessage>;
    sticker?: () => Promise<ChatMessage>;
    storage?: Map<string, string>;
    /** Answers a page read at the moment of the call; by default at once. */
    answer?: (page: Page) => Promise<Page>;
  } = {},
) {
  const chatSocket = new FakeSocket<ChatStreamEvent>();
  const typingSocket = new FakeSocket<TypingEvent>();
  const calls: string[] = [];
  // The platform's history: messages below `top`; `mine` holds the texts I sent, `edited` others'
  // new texts, `deleted` what is gone.
  const server = { top: 6000, mine: new Map<number, string>(), edited: new Map<number, string>(), deleted: new Set<number>(), pages: 0 };
  const api = {
    // Pages of 50 below `before`, from a history of 6 000.
    listChatMessages: async (req: { before?: bigint }) => {
      server.pages += 1;
      const top = req.before === undefined ? server.top : Number(req.before / 1000n);
      const ids: number[] = [];
      for (let i = top - 1; i >= 0 && ids.length < 50; i--) if (!server.deleted.has(i)) ids.unshift(i);
      const text = (i: number) => server.edited.get(i) ?? `m${i}`;
      const page = { messages: ids.map((i) => (server.mine.has(i) ? stored(i, server.mine.get(i)!, ME) : stored(i, text(i)))), hasMore: ids[0] > 0 };
      return options.answer ? options.answer(page) : page;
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
  return { session, chatSocket, typingSocket, calls, storage, server };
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

describe('messages sent while the chat opens or the stream reconnects', () => {
  const ids = (session: ChatSession) => session.messages.map((m) => Number(m.id / 1000n));

  it.each([
    ['the stream listens while the history loads', true],
    ['the history is in before the stream listens', false],
  ])('shows every message once when %s', async (_, ackDuringLoad) => {
    let release!: () => void;
    const gate = new Promise<void>((resolve) => (release = resolve));
    const { session, chatSocket, server } = setup({ answer: async (page) => (await gate, page) });
    const appended: bigint[] = [];
    session.onAppended = (m) => appended.push(m.id);
    const loaded = session.loadHistory();
    // Sent after the page was read but before the stream listened: never pushed.
    server.top = 6001;
    if (ackDuringLoad) {
      chatSocket.connect();
      // Arrives live while the page is still on its way, with an edit of a message in that page.
      server.top = 6002;
      chatSocket.push({ type: 'new', chatId: CHAT, message: stored(6001, 'm6001') });
      chatSocket.push({ type: 'edit', chatId: CHAT, message: stored(5990, 'edited') });
    }
    release();
    await loaded;
    if (!ackDuringLoad) chatSocket.connect();
    await flush();
    const top = ackDuringLoad ? 6002 : 6001;
    expect(ids(session).slice(-3)).toEqual([top - 3, top - 2, top - 1]);
    expect(new Set(ids(session)).size).toBe(session.messages.length);
    // The gap's message goes in before the live one rather than after it.
    expect(appended.map((id) => Number(id / 1000n))).toEqual(ackDuringLoad ? [6001] : [6000]);
    if (ackDuringLoad) expect(session.messageById(stored(5990, '').id)?.content).toBe('edited');
  });

  it('fetches what was sent during a reconnection, and my own message in it shows once', async () => {
    let answer!: (m: ChatMessage) => void;
    const { session, chatSocket, server } = setup({ send: () => new Promise((resolve) => (answer = resolve)) });
    chatSocket.connect();
    await session.loadHistory();
    await flush();
    expect(ids(session).at(-1)).toBe(5999);

    chatSocket.drop();
    session.send('during the gap');
    server.mine.set(6000, 'during the gap');
    server.top = 6002;
    chatSocket.connect();
    await flush();
    expect(ids(session).slice(-2)).toEqual([6000, 6001]);
    expect(session.messages.filter((m) => m.content === 'during the gap')).toHaveLength(1);
    answer(stored(6000, 'during the gap', ME));
    await flush();
    expect(session.messages.filter((m) => m.content === 'during the gap')).toEqual([expect.objectContaining({ id: stored(6000, '').id, _pending: false })]);
  });
});

describe('catching up after the stream was down', () => {
  const ids = (session: ChatSession) => session.messages.map((m) => Number(m.id / 1000n));

  async function shownThenDropped() {
    const chat = setup({ send: () => Promise.reject(new Error('offline')) });
    vi.spyOn(console, 'error').mockImplementation(() => {});
    chat.chatSocket.connect();
    await chat.session.loadHistory();
    await flush();
    chat.chatSocket.drop();
    chat.server.pages = 0;
    return chat;
  }

  it('pages back to the newest message it had, drops what was deleted and shows what was edited meanwhile', async () => {
    const { session, chatSocket, server } = await shownThenDropped();
    const appended: number[] = [];
    session.onAppended = (m) => appended.push(Number(m.id / 1000n));
    // 120 messages while away (more than a page), two shown ones deleted, one edited.
    server.top = 6120;
    server.deleted.add(5990).add(5999);
    server.edited.set(5995, 'changed while away');
    chatSocket.connect();
    await flush();
    await flush();
    expect(server.pages).toBe(3);
    expect(ids(session).slice(-121)).toEqual([5998, ...Array.from({ length: 120 }, (_, k) => 6000 + k)]);
    expect(ids(session)).not.toContain(5990);
    expect(new Set(ids(session)).size).toBe(session.messages.length);
    expect(session.messageById(stored(5995, '').id)?.content).toBe('changed while away');
    expect(appended).toHaveLength(120);
  });

  it('starts again from the newest pages when the gap is longer than it fetches, keeping unsent messages last', async () => {
    const { session, chatSocket, server } = await shownThenDropped();
    session.send('written while away');
    server.top = 7000;
    chatSocket.connect();
    await flush();
    await flush();
    expect(server.pages).toBe(CATCH_UP_PAGES);
    expect(ids(session)[0]).toBe(7000 - CATCH_UP_PAGES * 50);
    expect(session.messages.at(-1)).toMatchObject({ content: 'written while away' });
    expect(session.hasMore).toBe(true);
    expect(session.visible.length).toBeLessThanOrEqual(WINDOW_SIZE);
  });
});

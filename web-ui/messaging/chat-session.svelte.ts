// One open conversation: its loaded messages, the send queue, live events, typing, pins and
// connection state. The chat view renders it; everything here works without a component.
import type { OperationSocketHandle } from '../foundation/api-client.ts';
import type { Chat, ChatMember, ChatMessage, ChatStreamEvent, FileRecord, TypingEvent, User } from '../foundation/operations.ts';
import { plainText, type LocalMessage } from './chat-records.ts';
import { acceptIncoming, applyChange, confirmSent, editedLocally, localMessage, markFailed, mergeCaughtUp, prependPage } from './message-list.ts';
import { ReactionBook, type ReactionApi, type ReactionPage } from './reactions.svelte.ts';
import { SendQueue, type QueueEntry } from './send-queue.ts';
import { SvelteMap } from 'svelte/reactivity';

export const PAGE_SIZE = 50;
/** Rows kept in the page at once; older loaded ones come back as the user scrolls up. */
export const WINDOW_SIZE = 120;
/** Pages fetched at most to catch up after the stream was down; past that the view starts again from the newest. */
export const CATCH_UP_PAGES = 10;
const TYPING_EXPIRY_MS = 5_000;
const TYPING_REPEAT_MS = 3_000;

export type ConnectionStatus = 'connecting' | 'connected' | 'reconnecting' | 'disconnected';

export interface PinnedMessage {
  id?: bigint;
  author?: bigint;
  content?: string;
}

export interface ChatApi extends ReactionApi {
  listChatMessages(req: { chat: bigint; before?: bigint; limit?: number }): Promise<{ messages: ChatMessage[]; hasMore: boolean; files?: FileRecord[] } & ReactionPage>;
  sendChatMessage(req: { chat: bigint; content: string; attachments?: bigint[]; replyTo?: bigint }): Promise<ChatMessage>;
  sendStickerMessage(req: { chat: bigint; stickerId: bigint; replyTo?: bigint }): Promise<ChatMessage>;
  editChatMessage(req: { messageId: bigint; content: string }): Promise<ChatMessage>;
  deleteChatMessage(id: bigint): Promise<unknown>;
  markChatRead(req: { chat: bigint; messageId: bigint }): Promise<unknown>;
  getPinnedMessages(req: { chatId: bigint }): Promise<{ messages: PinnedMessage[] }>;
  pinChatMessage(req: { chatId: bigint; messageId: bigint }): Promise<unknown>;
  unpinChatMessage(req: { chatId: bigint; messageId: bigint }): Promise<unknown>;
  createReport(req: { reportedMessage?: bigint; reason: 'spam' | 'harassment' | 'hate_speech' | 'violence' | 'illegal' | 'impersonation' | 'other' }): Promise<unknown>;
  sendTypingIndicator(req: { chatId: bigint; isTyping: boolean }): Promise<unknown>;
  getFile(req: { file: bigint }): Promise<FileRecord>;
  listenForChatMessages(): OperationSocketHandle<ChatStreamEvent>;
  listenForTypingIndicators(): OperationSocketHandle<TypingEvent>;
}

export interface SessionDeps {
  api: ChatApi;
  chat: Chat;
  members: ChatMember[];
  users: User[];
  me: bigint | undefined;
  files: Map<bigint, unknown>;
  online(): boolean;
  /** Short vibration, where the device has one. */
  vibrate?(ms: number): void;
  storage?: Pick<Storage, 'getItem' | 'setItem' | 'removeItem'>;
}

/** Where unsent messages of a chat wait across a reload of the page. */
export function outboxKey(chatId: bigint): string {
  return `qelt:chatOutbox:${chatId}`;
}

interface StoredOutboxEntry {
  content: string;
  replyTo?: string;
  attachments?: string[];
  created: number;
}

export class ChatSession {
  messages = $state.raw<LocalMessage[]>([]);
  hasMore = $state(false);
  loading = $state(false);
  loadedOnce = $state(false);
  status = $state<ConnectionStatus>('connecting');
  pinned = $state.raw<PinnedMessage[]>([]);
  members = $state.raw<ChatMember[]>([]);
  /** User id → name of each person typing. */
  readonly typing = new SvelteMap<bigint, string>();
  /** Render window over `messages`: [windowStart, messages.length - windowFromEnd). */
  windowStart = $state(0);
  windowFromEnd = $state(0);

  readonly chatId: bigint;
  readonly reactions: ReactionBook;
  private counter = 0;
  private readonly queue: SendQueue;
  private chatSocket: OperationSocketHandle<ChatStreamEvent> | undefined;
  private typingSocket: OperationSocketHandle<TypingEvent> | undefined;
  // Bookkeeping only the session reads: plain collections, not reactive ones.
  // eslint-disable-next-line svelte/prefer-svelte-reactivity
  private readonly typingTimers = new Map<bigint, ReturnType<typeof setTimeout>>();
  private ownTypingAt = 0;
  private ownTypingSent = false;
  private ownTypingTimer: ReturnType<typeof setTimeout> | undefined;
  private closedByClient = false;
  /** Live events held back until the first history page is in, then replayed over it. */
  private heldEvents: ChatStreamEvent[] | undefined = [];
  /** The platform acknowledged the stream: from then on no new message goes unseen. */
  private streamReady = false;
  // eslint-disable-next-line svelte/prefer-svelte-reactivity
  private readonly requestedFiles = new Set<bigint>();
  /** Called after a message is appended (by me or live): the view decides about scrolling. */
  onAppended: (message: LocalMessage, own: boolean) => void = () => {};

  constructor(private readonly deps: SessionDeps) {
    this.chatId = deps.chat.id;
    this.members = deps.members;
    this.reactions = new ReactionBook(deps.api, () => deps.me);
    this.queue = new SendQueue({
      send: (entry) =>
        deps.api.sendChatMessage({
          chat: this.chatId,
          content: entry.content,
          ...(entry.attachments.length ? { attachments: entry.attachments } : {}),
          ...(entry.replyTo !== undefined ? { replyTo: entry.replyTo } : {}),
        }),
      online: () => deps.online(),
      sent: (tempId, message) => {
        this.messages = confirmSent(this.messages, tempId, message);
        this.saveOutbox();
        this.fetchFiles(message.attachments ?? []);
      },
      failed: (tempId, err) => {
        console.error('Failed to send message:', err);
        this.messages = markFailed(this.messages, tempId);
        this.saveOutbox();
      },
    });
  }

  get users(): User[] {
    return this.deps.users;
  }

  get me(): bigint | undefined {
    return this.deps.me;
  }

  get chat(): Chat {
    return this.deps.chat;
  }

  /** The rows on the page now. */
  get visible(): LocalMessage[] {
    return this.messages.slice(this.windowStart, this.messages.length - this.windowFromEnd);
  }

  userById(id: bigint | undefined): User | undefined {
    return id === undefined ? undefined : this.deps.users.find((u) => u.id === id);
  }

  messageById(id: bigint | undefined): LocalMessage | undefined {
    return id === undefined ? undefined : this.messages.find((m) => m.id === id && !m._pending && !m._failed);
  }

  // ---- history -------------------------------------------------------------------------------

  async loadHistory(older = false): Promise<boolean> {
    if (this.loading) return false;
    this.loading = true;
    try {
      const oldest = this.messages.find((m) => !m._pending && !m._failed);
      const before = older ? oldest?.id : undefined;
      const listening = this.streamReady;
      const page = await this.deps.api.listChatMessages({ chat: this.chatId, ...(before !== undefined ? { before } : {}), limit: PAGE_SIZE });
      // The benchmark of opening a chat times from here to the first frame of the list.
      if (!older) performance.mark('qelt:chat-history-reply');
      if (older) {
        const shownBefore = this.messages.length - this.windowFromEnd - this.windowStart;
        const grown = prependPage(this.messages, page.messages);
        const added = grown.length - this.messages.length;
        this.messages = grown;
        // The new page shows at the top; rows far below it leave the page.
        this.windowStart = 0;
        this.windowFromEnd = Math.max(0, grown.length - Math.min(shownBefore + added, WINDOW_SIZE * 2));
      } else {
        // Unsent messages restored from the outbox stay at the end.
        const local = this.messages.filter((m) => m._pending || m._failed);
        this.messages = [...page.messages, ...local];
        this.windowStart = Math.max(0, this.messages.length - WINDOW_SIZE);
        this.windowFromEnd = 0;
      }
      this.hasMore = page.hasMore;
      this.reactions.merge(page);
      for (const file of page.files ?? []) this.deps.files.set(file.id, file);
      this.markNewestRead();
      if (!older) {
        this.replayHeldEvents();
        // Asked before the stream listened: what was sent in between shows only in a newer page.
        if (!listening && this.streamReady) void this.catchUp();
      }
      return true;
    } catch (err) {
      console.error('Failed to load messages:', err);
      return false;
    } finally {
      this.loading = false;
      this.loadedOnce = true;
    }
  }

  /** Moves the render window up by a page of loaded rows; false when it is already at the top. */
  showEarlier(): boolean {
    if (this.windowStart === 0) return false;
    this.windowStart = Math.max(0, this.windowStart - PAGE_SIZE);
    const shown = this.messages.length - this.windowFromEnd - this.windowStart;
    if (shown > WINDOW_SIZE * 2) this.windowFromEnd += shown - WINDOW_SIZE * 2;
    return true;
  }

  /** Moves the render window down; false when the newest row is already shown. */
  showLater(): boolean {
    if (this.windowFromEnd === 0) return false;
    this.windowFromEnd = Math.max(0, this.windowFromEnd - PAGE_SIZE);
    const shown = this.messages.length - this.windowFromEnd - this.windowStart;
    if (shown > WINDOW_SIZE * 2) this.windowStart += shown - WINDOW_SIZE * 2;
    return true;
  }

  /** Back to the newest rows (before scrolling to the bottom); rows far above go. */
  showNewest(): void {
    this.windowFromEnd = 0;
    if (this.messages.length - this.windowStart > WINDOW_SIZE * 2) this.windowStart = this.messages.length - WINDOW_SIZE;
  }

  /** Makes sure a loaded message (or the one with that id) is inside the render window, for scrolling to it. */
  reveal(target: bigint | LocalMessage): boolean {
    const at = typeof target === 'bigint' ? this.messages.findIndex((m) => m.id === target) : this.messages.indexOf(target);
    if (at < 0) return false;
    const end = this.messages.length - this.windowFromEnd;
    if (at >= this.windowStart && at < end) return true;
    this.windowStart = Math.max(0, at - WINDOW_SIZE / 2);
    this.windowFromEnd = Math.max(0, this.messages.length - (this.windowStart + WINDOW_SIZE));
    return true;
  }

  markNewestRead(): void {
    for (let i = this.messages.length - 1; i >= 0; i--) {
      const m = this.messages[i];
      if (m._pending || m._failed) continue;
      this.markRead(m.id);
      return;
    }
  }

  /**
   * Reports reading up to `messageId`. While one report is out, only the newest id waits behind
   * it: the server keeps the newest anyway, and a burst of arrivals then costs two requests.
   */
  private markRead(messageId: bigint): void {
    if (this.reading) {
      if (this.nextRead === undefined || messageId > this.nextRead) this.nextRead = messageId;
      return;
    }
    this.reading = true;
    this.deps.api
      .markChatRead({ chat: this.chatId, messageId })
      .catch((err: unknown) => console.error('Failed to mark chat read:', err))
      .finally(() => {
        this.reading = false;
        const next = this.nextRead;
        this.nextRead = undefined;
        if (next !== undefined && next > messageId && !this.closedByClient) this.markRead(next);
      });
  }
  private reading = false;
  private nextRead: bigint | undefined;

  private fetchFiles(ids: readonly bigint[]): void {
    for (const id of ids) {
      if (this.deps.files.has(id) || this.requestedFiles.has(id)) continue;
      this.requestedFiles.add(id);
      this.deps.api
        .getFile({ file: id })
        .then((file) => this.deps.files.set(file.id, file))
        .catch((err: unknown) => console.error('Failed to fetch attachment files:', err));
    }
  }

  // ---- live ----------------------------------------------------------------------------------

  private replayHeldEvents(): void {
    const held = this.heldEvents;
    this.heldEvents = undefined;
    for (const event of held ?? []) this.handleLive(event);
  }

  private handleLive(event: ChatStreamEvent): void {
    if (this.heldEvents) {
      this.heldEvents.push(event);
      return;
    }
    try {
      this.chatEvent(event);
    } catch (err) {
      console.error('Failed to handle chat message:', err);
    }
  }

  /**
   * Loads what the stream did not deliver: pages back from the newest until they reach the newest
   * message the view had (at most CATCH_UP_PAGES). Within what they cover, deletions, edits and
   * reactions made meanwhile apply too. A longer gap would leave a hole, so the view then starts
   * again from the pages fetched, with older ones a "Load older messages" away.
   */
  private async catchUp(): Promise<void> {
    // One at a time; a reconnection during one asks for another round after it.
    if (this.catchingUp) {
      this.catchUpAgain = true;
      return;
    }
    this.catchingUp = true;
    try {
      const known = this.messages.reduce<bigint | undefined>((top, m) => (m._pending || m._failed || (top !== undefined && top > m.id) ? top : m.id), undefined);
      const fetched: ChatMessage[] = [];
      const pages: (ReactionPage & { messages: ChatMessage[] })[] = [];
      let from: bigint | undefined;
      let reached = false;
      for (let n = 0; n < CATCH_UP_PAGES && !reached; n++) {
        const page = await this.deps.api.listChatMessages({ chat: this.chatId, ...(from !== undefined ? { before: from } : {}), limit: PAGE_SIZE });
        if (this.closedByClient) return;
        fetched.unshift(...page.messages);
        pages.push(page);
        for (const file of page.files ?? []) this.deps.files.set(file.id, file);
        // `from` undefined: the pages reach the chat's first message.
        from = page.hasMore ? page.messages[0]?.id : undefined;
        reached = from === undefined || known === undefined || from <= known;
      }
      const inFlight = this.queue.inFlight;
      const flight = inFlight && { tempId: inFlight.tempId, content: inFlight.content };
      const to = fetched.at(-1)?.id;
      let appended: ChatMessage[] = [];
      if (reached) {
        if (to === undefined) this.messages = this.messages.filter((m) => m._pending || m._failed);
        else ({ list: this.messages, appended } = mergeCaughtUp(this.messages, fetched, { from, to }, this.deps.me, flight, this.liveChanged));
      } else {
        // My message still being sent may be in the pages too: its send answer drops that copy.
        this.messages = [...fetched.filter((m) => !m.threadOnly && !this.liveChanged.has(m.id)), ...this.messages.filter((m) => m._pending || m._failed)];
        this.hasMore = true;
        this.windowStart = Math.max(0, this.messages.length - WINDOW_SIZE);
        this.windowFromEnd = 0;
      }
      for (const page of pages) this.reactions.merge(page, page.messages.map((m) => m.id));
      for (const message of fetched) this.fetchFiles(message.attachments ?? []);
      this.markNewestRead();
      for (const message of appended) this.onAppended(message, message.author === this.deps.me);
    } catch (err) {
      console.error('Failed to load messages:', err);
    } finally {
      this.catchingUp = false;
    }
    if (this.catchUpAgain && !this.closedByClient) {
      this.catchUpAgain = false;
      await this.catchUp();
    }
  }
  private catchingUp = false;
  /** Messages the stream edited or deleted since it last came back: fresher than any page read meanwhile. */
  // eslint-disable-next-line svelte/prefer-svelte-reactivity
  private readonly liveChanged = new Set<bigint>();
  private catchUpAgain = false;

  open(): void {
    this.closedByClient = false;
    this.status = 'connecting';
    const socket = this.deps.api.listenForChatMessages();
    this.chatSocket = socket;
    this.streamReady = false;
    let acknowledged = false;
    socket.on('open', () => {
      acknowledged = false;
      if (this.chatSocket === socket) this.status = 'connected';
    });
    // The platform's first frame on a connection acknowledges it; events flow from then on.
    socket.on('message', () => {
      if (acknowledged || this.chatSocket !== socket) return;
      acknowledged = true;
      this.streamReady = true;
      this.liveChanged.clear();
      // After a (re)connection with history shown, what changed in the gap comes from fresh pages.
      if (this.heldEvents) return;
      void this.catchUp();
      void this.loadPinned();
    });
    socket.on('close', (event) => {
      if (this.chatSocket !== socket) return;
      this.streamReady = false;
      const code = (event as CloseEvent).code;
      this.status = code === 1000 || this.closedByClient || socket.closed ? 'disconnected' : 'reconnecting';
    });
    socket.listen((event) => {
      if (this.chatSocket === socket) this.handleLive(event);
    });
    if (!this.typingSocket) {
      this.typingSocket = this.deps.api.listenForTypingIndicators();
      this.typingSocket.listen((event) => this.typingEvent(event));
    }
  }

  /** "Try again" after the stream gave up. */
  reconnect(): void {
    this.chatSocket?.close();
    this.chatSocket = undefined;
    this.open();
    this.status = 'reconnecting';
  }

  chatEvent(event: ChatStreamEvent): void {
    if (!event || event.chatId !== this.chatId) return;
    if (event.type === 'new' && event.message) {
      const message = event.message;
      const inFlight = this.queue.inFlight;
      const { list, effect } = acceptIncoming(this.messages, message, this.deps.me, inFlight && { tempId: inFlight.tempId, content: inFlight.content });
      this.messages = list;
      if (effect !== 'appended') return;
      this.fetchFiles(message.attachments ?? []);
      this.markRead(message.id);
      this.onAppended(message, message.author === this.deps.me);
      return;
    }
    if (event.type === 'read' && event.userId !== undefined && event.messageId !== undefined) {
      // Keeps "Seen" current while both people have the chat open.
      const { userId, messageId } = event;
      this.members = this.members.map((m) =>
        m.user === userId && (m.lastReadMessageId === undefined || m.lastReadMessageId < messageId) ? { ...m, lastReadMessageId: messageId } : m,
      );
      return;
    }
    if (event.type === 'reaction') {
      this.reactions.event(event);
      return;
    }
    if (event.type === 'edit' && event.message) this.liveChanged.add(event.message.id);
    if (event.type === 'delete' && event.messageId !== undefined) this.liveChanged.add(event.messageId);
    const changed = applyChange(this.messages, event);
    if (changed) this.messages = changed;
  }

  typingEvent(event: TypingEvent): void {
    if (!event || event.chatId !== this.chatId || event.userId === this.deps.me) return;
    const user = this.userById(event.userId);
    if (!user) return;
    clearTimeout(this.typingTimers.get(event.userId));
    this.typingTimers.delete(event.userId);
    if (!event.isTyping) {
      this.typing.delete(event.userId);
      return;
    }
    this.typing.set(event.userId, user.username || user.name || 'Someone');
    this.typingTimers.set(
      event.userId,
      setTimeout(() => {
        this.typingTimers.delete(event.userId);
        this.typing.delete(event.userId);
      }, TYPING_EXPIRY_MS),
    );
  }

  /** The composer's text changed. */
  composing(now = Date.now()): void {
    if (now - this.ownTypingAt < TYPING_REPEAT_MS) return;
    this.ownTypingAt = now;
    this.ownTypingSent = true;
    this.sendTyping(true);
    clearTimeout(this.ownTypingTimer);
    this.ownTypingTimer = setTimeout(() => this.sendTyping(false), TYPING_EXPIRY_MS);
  }

  stopTyping(): void {
    clearTimeout(this.ownTypingTimer);
    this.ownTypingTimer = undefined;
    if (this.ownTypingSent) this.sendTyping(false);
    this.ownTypingSent = false;
    this.ownTypingAt = 0;
  }

  private sendTyping(isTyping: boolean): void {
    this.deps.api.sendTypingIndicator({ chatId: this.chatId, isTyping }).catch((err: unknown) => console.error('Failed to send typing indicator:', err));
  }

  // ---- sending -------------------------------------------------------------------------------

  send(content: string, replyTo?: bigint, attachments: bigint[] = []): LocalMessage {
    this.deps.vibrate?.(10);
    this.stopTyping();
    this.counter += 1;
    const message = localMessage(this.counter, this.chatId, this.deps.me, content, replyTo, attachments);
    this.messages = [...this.messages, message];
    this.showNewest();
    this.queue.push({ tempId: `pending_${this.counter}`, content, attachments, replyTo });
    this.saveOutbox();
    this.onAppended(message, true);
    return message;
  }

  /** A sticker goes out at once, past the queue, and lands or fails on its own. */
  sendSticker(sticker: { id: bigint; url: string; name: string; animated?: boolean }, replyTo?: bigint): LocalMessage {
    this.deps.vibrate?.(10);
    this.counter += 1;
    const message: LocalMessage = {
      ...localMessage(this.counter, this.chatId, this.deps.me, sticker.name, replyTo),
      messageType: 'sticker',
      metadata: { stickerId: String(sticker.id), stickerUrl: sticker.url, stickerName: sticker.name, animated: sticker.animated === true },
    };
    this.messages = [...this.messages, message];
    this.showNewest();
    this.postSticker(`pending_${this.counter}`, sticker.id, replyTo);
    this.onAppended(message, true);
    return message;
  }

  private postSticker(tempId: string, stickerId: bigint, replyTo: bigint | undefined): void {
    this.deps.api.sendStickerMessage({ chat: this.chatId, stickerId, ...(replyTo !== undefined ? { replyTo } : {}) }).then(
      (sent) => {
        this.messages = confirmSent(this.messages, tempId, sent);
      },
      (err: unknown) => {
        console.error('Failed to send message:', err);
        this.messages = markFailed(this.messages, tempId);
      },
    );
  }

  retry(tempId: string): void {
    const failed = this.messages.find((m) => m._tempId === tempId && m._failed);
    if (!failed) return;
    this.counter += 1;
    const next = `pending_${this.counter}`;
    this.messages = this.messages.map((m) => (m === failed ? { ...m, _tempId: next, _pending: true, _failed: false } : m));
    const stickerId = failed.messageType === 'sticker' ? (failed.metadata as { stickerId?: unknown } | undefined)?.stickerId : undefined;
    if (typeof stickerId === 'string' && /^\d+$/.test(stickerId)) {
      this.postSticker(next, BigInt(stickerId), failed.replyTo);
      return;
    }
    this.queue.push({ tempId: next, content: failed.content ?? '', attachments: failed.attachments ?? [], replyTo: failed.replyTo });
    this.saveOutbox();
  }

  discard(tempId: string): void {
    this.queue.drop(tempId);
    this.messages = this.messages.filter((m) => m._tempId !== tempId || !(m._failed || m._pending));
    this.saveOutbox();
  }

  /** The browser came back online. */
  online(): void {
    this.queue.run();
  }

  /** Keeps what has not reached the server, so a reload loses nothing typed. */
  private saveOutbox(): void {
    const storage = this.deps.storage;
    if (!storage) return;
    const unsent: StoredOutboxEntry[] = this.messages
      // A sticker is not text to send again: it is left out rather than come back as its name.
      .filter((m) => (m._pending || m._failed) && m.messageType !== 'sticker')
      .map((m) => ({
        content: m.content ?? '',
        ...(m.replyTo !== undefined ? { replyTo: String(m.replyTo) } : {}),
        ...(m.attachments?.length ? { attachments: m.attachments.map(String) } : {}),
        created: m.created.getTime(),
      }));
    try {
      if (unsent.length) storage.setItem(outboxKey(this.chatId), JSON.stringify(unsent));
      else storage.removeItem(outboxKey(this.chatId));
    } catch {
      // Storage full or off: the messages still wait in this page.
    }
  }

  /**
   * Brings back messages a previous page did not get to send. They return as failed: whether
   * the last attempt reached the server is unknown, so the user decides with Retry.
   */
  restoreOutbox(): void {
    let entries: unknown;
    try {
      entries = JSON.parse(this.deps.storage?.getItem(outboxKey(this.chatId)) ?? '[]');
    } catch {
      return;
    }
    if (!Array.isArray(entries)) return;
    const restored: LocalMessage[] = [];
    for (const e of entries as Partial<StoredOutboxEntry>[]) {
      if (typeof e?.content !== 'string') continue;
      this.counter += 1;
      const replyTo = typeof e.replyTo === 'string' && /^\d+$/.test(e.replyTo) ? BigInt(e.replyTo) : undefined;
      const attachments = Array.isArray(e.attachments) ? e.attachments.filter((a) => typeof a === 'string' && /^\d+$/.test(a)).map((a) => BigInt(a)) : [];
      const message = localMessage(this.counter, this.chatId, this.deps.me, e.content, replyTo, attachments, typeof e.created === 'number' ? e.created : undefined);
      restored.push({ ...message, _pending: false, _failed: true });
    }
    if (restored.length) this.messages = [...this.messages, ...restored];
  }

  // ---- changes -------------------------------------------------------------------------------

  async edit(message: LocalMessage, content: string): Promise<void> {
    try {
      await this.deps.api.editChatMessage({ messageId: message.id, content });
      this.messages = editedLocally(this.messages, message.id, content);
    } catch (err) {
      console.error('Failed to edit message:', err);
    }
  }

  async remove(message: LocalMessage): Promise<void> {
    try {
      await this.deps.api.deleteChatMessage(message.id);
      this.messages = this.messages.filter((m) => m.id !== message.id);
    } catch (err) {
      console.error('Failed to delete message:', err);
    }
  }

  async loadPinned(): Promise<void> {
    try {
      this.pinned = (await this.deps.api.getPinnedMessages({ chatId: this.chatId })).messages;
    } catch {
      this.pinned = [];
    }
  }

  isPinned(id: bigint): boolean {
    return this.pinned.some((p) => p.id === id);
  }

  async togglePin(message: LocalMessage): Promise<void> {
    try {
      const req = { chatId: this.chatId, messageId: message.id };
      await (this.isPinned(message.id) ? this.deps.api.unpinChatMessage(req) : this.deps.api.pinChatMessage(req));
    } catch (err) {
      console.error('Failed to pin message:', err);
    }
    await this.loadPinned();
  }

  async report(message: LocalMessage, reason: Parameters<ChatApi['createReport']>[0]['reason']): Promise<void> {
    try {
      await this.deps.api.createReport({ reportedMessage: message.id, reason });
    } catch (err) {
      console.error('Failed to report message:', err);
    }
  }

  /** The text a search or copy sees. */
  textOf(message: LocalMessage): string {
    return plainText(message.content).trim();
  }

  close(): void {
    this.closedByClient = true;
    this.queue.stop();
    this.chatSocket?.close();
    this.typingSocket?.close();
    this.chatSocket = undefined;
    this.typingSocket = undefined;
    this.stopTyping();
    for (const timer of this.typingTimers.values()) clearTimeout(timer);
    this.typingTimers.clear();
  }
}

export type { QueueEntry };

// One open thread: its parent, its replies as they load and arrive live, and the replies I write,
// each pending until the server has it and failed (with Retry) when it refused.
import type { OperationSocketHandle } from '../foundation/api-client.ts';
import type { ChatMessage, ThreadReplyEvent } from '../foundation/operations.ts';
import type { LocalMessage } from './chat-records.ts';
import { localMessage } from './message-list.ts';

export const THREAD_PAGE = 50;

export interface ThreadApi {
  getThreadReplies(req: { messageId: bigint; limit?: number }): Promise<{ parentMessage?: ChatMessage; replies: ChatMessage[]; hasMore?: boolean }>;
  listenForThreadReplies(req: { messageId: bigint }): OperationSocketHandle<ThreadReplyEvent>;
  sendChatMessage(req: { chat: bigint; content: string; attachments?: bigint[]; replyTo?: bigint; threadOnly?: boolean }): Promise<ChatMessage>;
}

/** Applies a live thread event to the replies; undefined when it changes nothing. */
export function applyThreadEvent(replies: readonly LocalMessage[], event: ThreadReplyEvent): LocalMessage[] | undefined {
  if (event.type === 'new' && event.message) {
    const message = event.message;
    if (replies.some((r) => r.id === message.id && !r._tempId)) return undefined;
    // My own reply may come back on the stream before its send answers: it takes the pending copy's place.
    const pending = replies.findIndex((r) => r._pending && r.author === message.author && r.content === message.content);
    if (pending >= 0) return replies.map((r, i) => (i === pending ? message : r));
    return [...replies, message];
  }
  if (event.type === 'edit' && event.message) {
    const edited = event.message;
    if (!replies.some((r) => r.id === edited.id)) return undefined;
    return replies.map((r) => (r.id === edited.id && !r._tempId ? edited : r));
  }
  if (event.type === 'delete' && event.messageId !== undefined) {
    const id = event.messageId;
    if (!replies.some((r) => r.id === id && !r._tempId)) return undefined;
    return replies.filter((r) => r.id !== id || r._tempId);
  }
  return undefined;
}

export class ThreadSession {
  parent = $state.raw<LocalMessage | undefined>();
  replies = $state.raw<LocalMessage[]>([]);
  hasMore = $state(false);
  loading = $state(false);
  sending = $state(false);
  /** Also post the reply in the main chat. */
  alsoToChannel = $state(false);
  /** Called when replies arrive or are written, so the panel can follow the newest. */
  onAppended: () => void = () => {};

  private socket: OperationSocketHandle<ThreadReplyEvent> | undefined;
  private counter = 0;

  constructor(
    private readonly api: ThreadApi,
    readonly chatId: bigint,
    readonly parentId: bigint,
    private readonly me: bigint | undefined,
    known?: LocalMessage,
  ) {
    this.parent = known;
  }

  async open(): Promise<void> {
    this.socket = this.api.listenForThreadReplies({ messageId: this.parentId });
    this.socket.listen((event) => {
      const next = applyThreadEvent(this.replies, event);
      if (!next) return;
      const grew = next.length > this.replies.length;
      this.replies = next;
      if (grew) this.onAppended();
    });
    this.loading = true;
    try {
      const page = await this.api.getThreadReplies({ messageId: this.parentId, limit: THREAD_PAGE });
      if (page.parentMessage) this.parent = page.parentMessage;
      // Live replies that beat the page stay after it.
      this.replies = [...page.replies, ...this.replies.filter((r) => r._tempId || !page.replies.some((p) => p.id === r.id))];
      this.hasMore = page.hasMore === true;
      this.onAppended();
    } catch (err) {
      console.error('Failed to load thread replies:', err);
    } finally {
      this.loading = false;
    }
  }

  /** Sends a reply; it shows at once as pending and stays, failed with Retry, if the server refuses. */
  async send(content: string, attachments: bigint[] = [], tempId?: string): Promise<void> {
    const text = content.trim();
    if (text === '' && attachments.length === 0) return;
    const threadOnly = !this.alsoToChannel;
    let id = tempId;
    if (id === undefined) {
      this.counter += 1;
      id = `thread_${this.counter}`;
      this.replies = [...this.replies, { ...localMessage(this.counter, this.chatId, this.me, text, this.parentId, attachments), threadOnly, _tempId: id }];
      this.onAppended();
    } else {
      this.replies = this.replies.map((r) => (r._tempId === id ? { ...r, _pending: true, _failed: false } : r));
    }
    this.sending = true;
    try {
      const sent = await this.api.sendChatMessage({ chat: this.chatId, content: text, ...(attachments.length ? { attachments } : {}), replyTo: this.parentId, threadOnly });
      // The stream may have delivered it already (taking the pending copy's place): keep one copy.
      const at = this.replies.findIndex((r) => r._tempId === id);
      if (at >= 0) this.replies = this.replies.filter((r, i) => i === at || r.id !== sent.id).map((r) => (r._tempId === id ? sent : r));
      else if (!this.replies.some((r) => r.id === sent.id)) this.replies = [...this.replies, sent];
    } catch (err) {
      console.error('Failed to send thread reply:', err);
      this.replies = this.replies.map((r) => (r._tempId === id ? { ...r, _pending: false, _failed: true } : r));
    } finally {
      this.sending = false;
    }
  }

  retry(tempId: string): void {
    const failed = this.replies.find((r) => r._tempId === tempId && r._failed);
    if (failed) void this.send(failed.content ?? '', failed.attachments ?? [], tempId);
  }

  discard(tempId: string): void {
    this.replies = this.replies.filter((r) => r._tempId !== tempId || !r._failed);
  }

  close(): void {
    this.socket?.close();
    this.socket = undefined;
  }
}

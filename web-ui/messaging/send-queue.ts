// Text messages go out one at a time, in the order written. While the browser is offline the
// entries wait; the view runs the queue again when it comes back.
import type { ChatMessage } from '../foundation/operations.ts';

export interface QueueEntry {
  tempId: string;
  content: string;
  attachments: bigint[];
  replyTo?: bigint;
}

export interface SendQueueDeps {
  send(entry: QueueEntry): Promise<ChatMessage>;
  online(): boolean;
  sent(tempId: string, message: ChatMessage): void;
  failed(tempId: string, error: unknown): void;
}

export class SendQueue {
  private entries: QueueEntry[] = [];
  private current: QueueEntry | undefined;
  private stopped = false;

  constructor(private readonly deps: SendQueueDeps) {}

  /** The entry whose request is out, if any. */
  get inFlight(): QueueEntry | undefined {
    return this.current;
  }

  get waiting(): readonly QueueEntry[] {
    return this.entries;
  }

  push(entry: QueueEntry): void {
    this.entries.push(entry);
    this.run();
  }

  /** Takes an entry out before it is sent (its message was discarded). */
  drop(tempId: string): void {
    this.entries = this.entries.filter((e) => e.tempId !== tempId);
  }

  run(): void {
    if (this.stopped || this.current || !this.deps.online()) return;
    const entry = this.entries.shift();
    if (!entry) return;
    this.current = entry;
    this.deps
      .send(entry)
      .then(
        (message) => !this.stopped && this.deps.sent(entry.tempId, message),
        (err: unknown) => !this.stopped && this.deps.failed(entry.tempId, err),
      )
      .finally(() => {
        this.current = undefined;
        this.run();
      });
  }

  /** The view is going away: answers that still arrive change nothing. */
  stop(): void {
    this.stopped = true;
    this.entries = [];
  }
}

/** What the live paths carry between the operations that cause events and the sockets that watch them. */
export type ChatEventType = 'new' | 'edit' | 'delete' | 'read' | 'reaction';

export interface ChatEvent {
  type: ChatEventType;
  chatId: bigint;
  message?: Record<string, unknown>;
  messageId?: bigint;
  userId?: bigint;
  reactionType?: string;
}

export interface TypingEvent {
  chatId: bigint;
  userId: bigint;
  isTyping: boolean;
  timestamp: Date;
}

/** A reply in a message's thread was written, changed or removed. */
export interface ThreadEvent {
  type: 'new' | 'edit' | 'delete';
  message?: Record<string, unknown>;
  messageId?: bigint;
}

export type CallEventType = 'call_started' | 'participant_joined' | 'participant_left' | 'call_ended';

export interface CallEvent {
  type: CallEventType;
  callId: bigint;
  userId: bigint;
  referenceId: bigint;
  callType: 'chat' | 'group';
  /** On "participant_left": who is still in the call. */
  remainingParticipants?: bigint[];
}

export type LiveEvent =
  | { kind: 'chat'; event: ChatEvent }
  | { kind: 'call'; event: CallEvent }
  | { kind: 'typing'; event: TypingEvent }
  | { kind: 'thread'; parentId: bigint; event: ThreadEvent }
  | { kind: 'notification'; notification: Record<string, unknown> };

type Listener = (event: LiveEvent) => void;

/** In-process fan-out of live events to the listeners of each user. */
export class Hub {
  private readonly listeners = new Map<bigint, Set<Listener>>();

  listen(user: bigint, listener: Listener): () => void {
    let set = this.listeners.get(user);
    if (!set) this.listeners.set(user, (set = new Set()));
    set.add(listener);
    return () => {
      set.delete(listener);
      if (set.size === 0 && this.listeners.get(user) === set) this.listeners.delete(user);
    };
  }

  publish(users: Iterable<bigint>, event: LiveEvent): void {
    for (const user of users) {
      for (const listener of [...(this.listeners.get(user) ?? [])]) {
        try {
          listener(event);
        } catch (err) {
          // One broken socket must not keep the event from the others.
          console.error('live listener failed:', err);
        }
      }
    }
  }

  listenerCount(user: bigint): number {
    return this.listeners.get(user)?.size ?? 0;
  }
}

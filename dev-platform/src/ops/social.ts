import { ApiFailure } from '../failure.ts';
import type { ChatEventType } from '../hub.ts';
import type { Platform } from '../platform.ts';
import { compact } from '../records.ts';
import type { Registry, StreamSend } from '../registry.ts';
import { requireUser, toId } from './common.ts';
import { accessibleChat } from './messaging.ts';

export const SOCIAL_TOPICS = ['notifications', 'chat', 'typing', 'presence', 'feed', 'likes', 'viewers', 'predictions', 'stage', 'calls'] as const;
type Topic = (typeof SOCIAL_TOPICS)[number];

const PARAMETERS = ['chatId', 'groupId', 'userId', 'streamId', 'predictionId', 'channelId'] as const;
const KEY_PARAMETERS = ['chatId', 'streamId', 'predictionId', 'channelId'] as const;

const CHAT_EVENTS: Record<ChatEventType, string> = {
  new: 'message_new',
  edit: 'message_edit',
  delete: 'message_delete',
  read: 'message_read',
  reaction: 'reaction_add',
};

interface SocialRequest {
  action: 'subscribe' | 'unsubscribe' | 'ping';
  topic?: string;
  [parameter: string]: unknown;
}

interface Subscription {
  topic: Topic;
  params: Record<string, bigint>;
}

/** Same key as the client uses: topic, then the non-empty ids that tell subscriptions apart. */
function keyOf(topic: string, params: Record<string, bigint>): string {
  const parts = KEY_PARAMETERS.map((p) => params[p]).filter((v) => v !== undefined);
  return parts.length ? `${topic}.${parts.join('.')}` : topic;
}

class SocialSession {
  private readonly subscriptions = new Map<string, Subscription>();
  private readonly stop: () => void;

  constructor(
    private readonly me: bigint,
    private readonly send: StreamSend,
    private readonly platform: Platform,
  ) {
    this.stop = platform.hub.listen(me, (event) => {
      if (event.kind === 'chat') {
        const e = event.event;
        if (!this.subscriptions.has(keyOf('chat', { chatId: e.chatId }))) return;
        const data = e.message ?? compact({ messageId: e.messageId, userId: e.userId, reactionType: e.reactionType });
        this.emit('chat', CHAT_EVENTS[e.type], data, { chatId: e.chatId, userId: e.userId });
      } else if (event.kind === 'typing') {
        if (this.subscriptions.has(keyOf('typing', { chatId: event.event.chatId }))) {
          this.emit('typing', 'typing', event.event, { chatId: event.event.chatId, userId: event.event.userId });
        }
      } else if (event.kind === 'call' && this.subscriptions.has('calls')) {
        const { type, ...data } = event.event;
        this.emit('calls', type, data);
      } else if (event.kind === 'notification' && this.subscriptions.has('notifications')) {
        this.emit('notifications', 'notification', event.notification, { userId: me });
      }
    });
  }

  private emit(topic: Topic | 'system', event: string, data: unknown, extra: Record<string, unknown> = {}): void {
    this.send(compact({ topic, event, data, ...extra, ts: this.platform.clock.now() }));
  }

  handle(frame: SocialRequest): void {
    if (frame.action === 'ping') return this.emit('system', 'pong', {});
    const topic = frame.topic as Topic;
    if (!SOCIAL_TOPICS.includes(topic)) return this.emit('system', 'error', { message: `unknown topic ${String(frame.topic)}` });
    const params: Record<string, bigint> = {};
    for (const p of PARAMETERS) {
      const value = toId(frame[p]);
      if (value !== undefined) params[p] = value;
    }
    const key = keyOf(topic, params);
    if (frame.action === 'unsubscribe') {
      this.subscriptions.delete(key);
      return this.emit(topic, 'unsubscribed', params, params.chatId !== undefined ? { chatId: params.chatId } : {});
    }
    if ((topic === 'chat' || topic === 'typing') && params.chatId === undefined) {
      return this.emit(topic, 'error', { message: `${topic} needs chatId` });
    }
    if (params.chatId !== undefined) {
      try {
        accessibleChat(this.platform, params.chatId, this.me);
      } catch (err) {
        return this.emit(topic, 'error', { message: err instanceof ApiFailure ? err.message : 'subscription refused' }, { chatId: params.chatId });
      }
    }
    this.subscriptions.set(key, { topic, params });
    this.emit(topic, 'subscribed', params, params.chatId !== undefined ? { chatId: params.chatId } : {});
  }

  close(): void {
    this.stop();
    this.subscriptions.clear();
  }
}

export function register(r: Registry): void {
  r.stream('streamSocial', (request: SocialRequest, caller, send, platform) => {
    const session = new SocialSession(requireUser(caller), send, platform);
    if (request && typeof request === 'object') session.handle(request);
    return { onFrame: (frame) => session.handle(frame as SocialRequest), close: () => session.close() };
  });
}

// The page's one social stream: a UnifiedStream at "/stream-social" with a subscribe and an
// unsubscribe call per topic. Subscribing registers the handler and returns its remover;
// unsubscribing only drops the server subscription, so the caller removes its handler itself.

import { getWebSocketBaseUrl } from './transport.ts';
import { UnifiedStream, type TopicMessage } from './unified-stream.ts';

type Handler = (message: TopicMessage) => void;
type Remove = () => void;

export interface SocialStream {
  subscribeNotifications(handler: Handler): Remove;
  unsubscribeNotifications(): void;
  subscribeChat(chatId: bigint, handler: Handler): Remove;
  unsubscribeChat(chatId: bigint): void;
  subscribeTyping(chatId: bigint, handler: Handler): Remove;
  unsubscribeTyping(chatId: bigint): void;
  subscribePresence(handler: Handler): Remove;
  unsubscribePresence(): void;
  subscribeFeed(handler: Handler): Remove;
  unsubscribeFeed(): void;
  subscribeLikes(handler: Handler): Remove;
  unsubscribeLikes(): void;
  subscribeViewers(streamId: bigint, handler: Handler): Remove;
  unsubscribeViewers(streamId: bigint): void;
  subscribePredictions(predictionId: bigint, handler: Handler): Remove;
  unsubscribePredictions(predictionId: bigint): void;
  subscribeStage(channelId: bigint, handler: Handler): Remove;
  unsubscribeStage(channelId: bigint): void;
  subscribeCalls(handler: Handler): Remove;
  unsubscribeCalls(): void;
  /** Handler for the server's own "system" messages (errors, pongs). */
  onSystem(handler: Handler): Remove;
  ping(): boolean;
  close(): void;
  readonly connected: boolean;
}

/** Wraps `stream` with one pair of calls per topic. */
export function createSocialStream(stream: UnifiedStream): SocialStream {
  const plain = (topic: string) => ({
    subscribe: (handler: Handler): Remove => {
      stream.subscribe(topic);
      return stream.onTopic(topic, handler);
    },
    unsubscribe: (): void => stream.unsubscribe(topic),
  });
  const keyed = (topic: string, parameter: string) => ({
    subscribe: (id: bigint, handler: Handler): Remove => {
      stream.subscribe(topic, { [parameter]: id });
      return stream.onTopic(topic, handler);
    },
    unsubscribe: (id: bigint): void => stream.unsubscribe(topic, { [parameter]: id }),
  });
  const notifications = plain('notifications');
  const chat = keyed('chat', 'chatId');
  const typing = keyed('typing', 'chatId');
  const presence = plain('presence');
  const feed = plain('feed');
  const likes = plain('likes');
  const viewers = keyed('viewers', 'streamId');
  const predictions = keyed('predictions', 'predictionId');
  const stage = keyed('stage', 'channelId');
  const calls = plain('calls');
  return {
    subscribeNotifications: notifications.subscribe,
    unsubscribeNotifications: notifications.unsubscribe,
    subscribeChat: chat.subscribe,
    unsubscribeChat: chat.unsubscribe,
    subscribeTyping: typing.subscribe,
    unsubscribeTyping: typing.unsubscribe,
    subscribePresence: presence.subscribe,
    unsubscribePresence: presence.unsubscribe,
    subscribeFeed: feed.subscribe,
    unsubscribeFeed: feed.unsubscribe,
    subscribeLikes: likes.subscribe,
    unsubscribeLikes: likes.unsubscribe,
    subscribeViewers: viewers.subscribe,
    unsubscribeViewers: viewers.unsubscribe,
    subscribePredictions: predictions.subscribe,
    unsubscribePredictions: predictions.unsubscribe,
    subscribeStage: stage.subscribe,
    unsubscribeStage: stage.unsubscribe,
    subscribeCalls: calls.subscribe,
    unsubscribeCalls: calls.unsubscribe,
    onSystem: (handler) => stream.onTopic('system', handler),
    ping: () => stream.ping(),
    close: () => stream.close(),
    get connected() {
      return stream.connected;
    },
  };
}

let social: SocialStream | undefined;

/** The page's social stream, opened on first use and kept for the page's lifetime. */
export function getSocialStream(): SocialStream {
  // Read at every reconnect, so the stream follows a base URL set after it was first opened.
  social ??= createSocialStream(new UnifiedStream({ url: () => `${getWebSocketBaseUrl()}/stream-social` }));
  return social;
}

/** Closes and forgets the page's social stream; the next `getSocialStream` opens a new one. */
export function resetSocialStream(): void {
  social?.close();
  social = undefined;
}

// The heart on a post: set or take back the thumbs-up at once, then ask the platform; when it
// refuses, put the reaction and the score back as they were and say so.
import type { EntityStore } from '../shared/entity-store.svelte.ts';
import { reactionWeight } from './feed-logic.ts';

export interface HeartApi {
  reactToPost(request: { postId: bigint; type: '👍' }): Promise<unknown>;
  unlikePost(postId: bigint): Promise<unknown>;
}

export interface HeartOutcome {
  /** Whether the heart was just set (for the pop animation). */
  liked: boolean;
  /** Settles once the platform answered; resolves to the error phrase key when it failed. */
  done: Promise<'feedFailedToReact' | 'feedFailedToRemoveReaction' | undefined>;
}

function setScore(store: EntityStore, postId: bigint, score: number): void {
  const post = store.posts.get(postId);
  if (post) store.posts.set(postId, { ...post, score });
}

export function toggleHeart(store: EntityStore, api: HeartApi, postId: bigint): HeartOutcome | undefined {
  const post = store.posts.get(postId);
  if (!post) return undefined;
  const before = store.myReactions.get(postId);
  const score = post.score ?? 0;
  if (before !== undefined) {
    store.myReactions.delete(postId);
    setScore(store, postId, score - reactionWeight(before));
    const done = api.unlikePost(postId).then(
      () => undefined,
      (err: unknown) => {
        console.error('Failed to remove reaction:', err);
        store.myReactions.set(postId, before);
        setScore(store, postId, score);
        return 'feedFailedToRemoveReaction' as const;
      },
    );
    return { liked: false, done };
  }
  store.myReactions.set(postId, '👍');
  setScore(store, postId, score + reactionWeight('👍'));
  const done = api.reactToPost({ postId, type: '👍' }).then(
    () => undefined,
    (err: unknown) => {
      console.error('Failed to react:', err);
      store.myReactions.delete(postId);
      setScore(store, postId, score);
      return 'feedFailedToReact' as const;
    },
  );
  return { liked: true, done };
}

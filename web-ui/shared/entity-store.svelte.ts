// The page's shared records, keyed by id, created once by the root and reached through context.
import { getContext, setContext } from 'svelte';
import { SvelteMap, SvelteSet } from 'svelte/reactivity';
import type {
  Achievement, AchievementGrant, Badge, FileRecord, FriendshipStatus, Game, Group, GroupMembership, Leaderboard, NotificationRecord, Post,
  PostReaction, Preferences, Score, User,
} from '../foundation/operations.ts';

/** The signed-in user's key in `users`. */
export const ME = -1n;
/** Stands in for authors whose account is gone. */
export const DELETED_USER = -2n;

const EPOCH = new Date('2000-01-01T00:00:00.000Z');

export function deletedUser(): User {
  return {
    type: 'system', id: DELETED_USER, username: 'deleted', name: '[deleted]', slug: 'deleted', chatColor: 'FFFFFF',
    staff: true, live: false, points: 0n, postCount: 0n, groupLimit: 0,
    joined: EPOCH, lastLogin: EPOCH, lastSuper: EPOCH, created: EPOCH,
  };
}

export class EntityStore {
  users = new SvelteMap<bigint, User>([[DELETED_USER, deletedUser()]]);
  posts = new SvelteMap<bigint, Post>();
  files = new SvelteMap<bigint, FileRecord>();
  groups = new SvelteMap<bigint, Group>();
  /** Keyed by user id, "~", group id. */
  groupMemberships = new SvelteMap<string, GroupMembership>();
  /** Post id → the reactions on that post. */
  reactions = new SvelteMap<bigint, PostReaction[]>();
  badges = new SvelteMap<bigint, Badge>();
  notifications = new SvelteMap<bigint, NotificationRecord>();
  achievements = new SvelteMap<bigint, Achievement>();
  /** Keyed by user id, "~", achievement id (a grant has no id of its own). */
  achievementGrants = new SvelteMap<string, AchievementGrant>();
  scores = new SvelteMap<bigint, Score>();
  leaderboards = new SvelteMap<bigint, Leaderboard>();
  games = new SvelteMap<bigint, Game>();
  /** Post id → the signed-in user's reaction (the emoji). */
  myReactions = new SvelteMap<bigint, string>();
  /** User id → whether they follow the signed-in user, and whether it follows them. */
  myFollowers = new SvelteMap<bigint, boolean>();
  myFollowees = new SvelteMap<bigint, boolean>();
  /** User id → where the signed-in user's friendship with them stands. */
  myFriendships = new SvelteMap<bigint, FriendshipStatus>();
  myPrefs = new SvelteMap<string, Preferences>();
  myMemberships = new SvelteSet<bigint>();

  /** Drops what describes the signed-in user's own relations, for a switch to another user. */
  forgetSignedInUser(): void {
    this.users.delete(ME);
    for (const map of [this.myReactions, this.myFollowers, this.myFollowees, this.myFriendships, this.myPrefs]) map.clear();
    this.myMemberships.clear();
  }
}

export function membershipKey(userId: bigint, groupId: bigint): string {
  return `${userId}~${groupId}`;
}

export function grantKey(userId: bigint, achievementId: bigint): string {
  return `${userId}~${achievementId}`;
}

/** Puts the signed-in user's badges (from `getCurrentUser`) where the views look them up. */
export function storeBadges(store: EntityStore, badges: readonly Badge[] | undefined): void {
  for (const badge of badges ?? []) store.badges.set(badge.id, badge);
}

const KEY = Symbol('entity-store');

export function createStoreContext(): EntityStore {
  return setContext(KEY, new EntityStore());
}

export function getStoreContext(): EntityStore {
  const store = getContext<EntityStore | undefined>(KEY);
  if (!store) throw new Error('Store context not found. Make sure to call createStoreContext() in the root layout.');
  return store;
}

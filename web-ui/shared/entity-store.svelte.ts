// The page's shared records, keyed by id, created once by the root and reached through context.
import { getContext, setContext } from 'svelte';
import { SvelteMap, SvelteSet } from 'svelte/reactivity';
import type { Badge, Group, GroupMembership, NotificationRecord, Preferences, User } from '../foundation/operations.ts';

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
  posts = new SvelteMap<bigint, unknown>();
  files = new SvelteMap<bigint, unknown>();
  groups = new SvelteMap<bigint, Group>();
  /** Keyed by user id, "~", group id. */
  groupMemberships = new SvelteMap<string, GroupMembership>();
  reactions = new SvelteMap<bigint, unknown>();
  badges = new SvelteMap<bigint, Badge>();
  notifications = new SvelteMap<bigint, NotificationRecord>();
  achievements = new SvelteMap<bigint, unknown>();
  achievementGrants = new SvelteMap<bigint, unknown>();
  scores = new SvelteMap<bigint, unknown>();
  leaderboards = new SvelteMap<bigint, unknown>();
  games = new SvelteMap<bigint, unknown>();
  myReactions = new SvelteMap<bigint, unknown>();
  myFollowers = new SvelteMap<bigint, unknown>();
  myFollowees = new SvelteMap<bigint, unknown>();
  myFriendships = new SvelteMap<bigint, unknown>();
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

const KEY = Symbol('entity-store');

export function createStoreContext(): EntityStore {
  return setContext(KEY, new EntityStore());
}

export function getStoreContext(): EntityStore {
  const store = getContext<EntityStore | undefined>(KEY);
  if (!store) throw new Error('Store context not found. Make sure to call createStoreContext() in the root layout.');
  return store;
}

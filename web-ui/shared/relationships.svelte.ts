// Following and friendship with another user, shared by the post menu and the profile buttons.
// Both read and write the entity store's `myFollowees` and `myFriendships`, so a change made in
// one place shows at once in the other.
//
// Usage (in a component):
//   const relations = relationshipsFor(getStoreContext());
//   relations.following(user)      // true/false, or undefined while it is asked for (once)
//   relations.friendship(user)     // a FriendshipStatus, or undefined while it is asked for (once)
//   relations.follow(user) / unfollow(user)
//   relations.befriend(user) / accept(user) / ignore(user) / rescind(user) / defriend(user)
// Every action changes the store at once and settles to a boolean (true when the platform took it).
// A refused follow or unfollow is put back and toasted ("Failed to follow" / "Failed to unfollow");
// a refused friendship step is put back silently (the status is asked again when it was unknown).
// Each success sends a usage event; its failure is only logged at debug level.
import { SvelteMap } from 'svelte/reactivity';
import { get } from 'svelte/store';
import { apiClient } from '../foundation/api-client.ts';
import type { FriendshipStatus, NotificationRecord, User } from '../foundation/operations.ts';
import { t } from '../shell/phrasebook.ts';
import { appToasts } from './app-toasts.svelte.ts';
import type { EntityStore } from './entity-store.svelte.ts';

/** Where an action was chosen: the profile's buttons or a post's relationship menu. */
export type RelationSource = 'profile' | 'post';

type Target = Pick<User, 'id' | 'username'>;
type AnalyticAction = 'button_click' | 'follow_user' | 'unfollow_user' | 'friend_request' | 'friend_accept';

export interface RelationshipApi {
  amIFollowing(user: bigint): Promise<boolean>;
  followUser(user: bigint): Promise<unknown>;
  unfollowUser(user: bigint): Promise<unknown>;
  getFriendshipStatus(user: bigint): Promise<{ status: FriendshipStatus }>;
  createFriendRequest(user: bigint): Promise<unknown>;
  recindFriendRequest(user: bigint): Promise<unknown>;
  acceptFriendRequest(user: bigint): Promise<unknown>;
  declineFriendRequest(user: bigint): Promise<unknown>;
  deleteFriendship(user: bigint): Promise<unknown>;
  trackAnalytic(event: { action: AnalyticAction; component: string; data: Record<string, unknown> }): Promise<unknown>;
}

export interface Toaster {
  add(toast: { type: 'error'; text: string }): unknown;
}

interface FriendStep {
  to: FriendshipStatus;
  call: (api: RelationshipApi, user: bigint) => Promise<unknown>;
  action: AnalyticAction;
  component: string;
  data?: Record<string, string>;
}

// The profile's button names; the post menu reports itself as one component.
const POST_MENU = 'post_relationship_menu';

const STEPS = {
  defriend: { to: 'none', call: (api, u) => api.deleteFriendship(u), action: 'button_click', component: 'delete_friendship_button', data: { action: 'defriend' } },
  befriend: { to: 'pending_outgoing', call: (api, u) => api.createFriendRequest(u), action: 'friend_request', component: 'befriend_user_button', data: { requestType: 'create' } },
  accept: { to: 'friends', call: (api, u) => api.acceptFriendRequest(u), action: 'friend_accept', component: 'accept_friend_request_button' },
  ignore: { to: 'none', call: (api, u) => api.declineFriendRequest(u), action: 'button_click', component: 'decline_friend_request_button', data: { action: 'decline' } },
  rescind: { to: 'none', call: (api, u) => api.declineFriendRequest(u), action: 'button_click', component: 'rescind_friend_request_button', data: { action: 'rescind' } },
} satisfies Record<string, FriendStep>;

export class Relationships {
  /** Statuses asked for here, kept apart from the store so a refused step can fall back to them. */
  private readonly fetched = new SvelteMap<bigint, FriendshipStatus>();
  // Written while a view renders (the first read asks), so it must not be reactive state.
  // eslint-disable-next-line svelte/prefer-svelte-reactivity
  private readonly asking = new Set<string>();

  constructor(
    private readonly store: EntityStore,
    private readonly api: RelationshipApi = apiClient,
    private readonly toasts: Toaster = appToasts,
  ) {}

  /** Whether the signed-in user follows `user`; asks the platform once when nobody knows yet. */
  following(user: Target): boolean | undefined {
    const known = this.store.myFollowees.get(user.id);
    if (known === undefined) this.ask(`follow-${user.id}`, () => this.api.amIFollowing(user.id).then((answer) => this.store.myFollowees.set(user.id, answer)));
    return known;
  }

  /** The friendship with `user`; asks the platform once when nobody knows yet. */
  friendship(user: Target): FriendshipStatus | undefined {
    const known = this.store.myFriendships.get(user.id) ?? this.fetched.get(user.id);
    if (known === undefined) this.askFriendship(user.id);
    return known;
  }

  follow(user: Target, source: RelationSource = 'profile'): Promise<boolean> {
    return this.setFollowing(user, true, source);
  }

  unfollow(user: Target, source: RelationSource = 'profile'): Promise<boolean> {
    return this.setFollowing(user, false, source);
  }

  /** Sends a friend request. */
  befriend(user: Target, source: RelationSource = 'profile'): Promise<boolean> {
    return this.step(user, STEPS.befriend, source);
  }

  /** Accepts the request `user` sent. */
  accept(user: Target, source: RelationSource = 'profile'): Promise<boolean> {
    return this.step(user, STEPS.accept, source);
  }

  /** Declines the request `user` sent. */
  ignore(user: Target, source: RelationSource = 'profile'): Promise<boolean> {
    return this.step(user, STEPS.ignore, source);
  }

  /** Withdraws the request sent to `user` (the post menu uses the platform's own withdraw operation). */
  rescind(user: Target, source: RelationSource = 'profile'): Promise<boolean> {
    const step = source === 'post' ? { ...STEPS.rescind, call: (api: RelationshipApi, u: bigint) => api.recindFriendRequest(u) } : STEPS.rescind;
    return this.step(user, step, source);
  }

  /** Ends the friendship with `user`. */
  defriend(user: Target, source: RelationSource = 'profile'): Promise<boolean> {
    return this.step(user, STEPS.defriend, source);
  }

  /**
   * A friendship notification names its sender in its link ("/profile#<id>"): a request sent to us
   * or the acceptance of ours. The status is asked again so the profile's button follows at once.
   */
  friendshipNotice(notification: Pick<NotificationRecord, 'category' | 'href'>): void {
    if (notification.category !== 'friendRequest') return;
    const sender = /^\/profile#(\d{1,20})$/.exec(notification.href ?? '')?.[1];
    if (sender) this.askFriendship(BigInt(sender), true, true);
  }

  private async setFollowing(user: Target, follow: boolean, source: RelationSource): Promise<boolean> {
    const before = this.store.myFollowees.get(user.id);
    this.store.myFollowees.set(user.id, follow);
    try {
      await (follow ? this.api.followUser(user.id) : this.api.unfollowUser(user.id));
    } catch (err) {
      console.error(follow ? 'Failed to follow:' : 'Failed to unfollow:', err);
      if (before === undefined) this.store.myFollowees.delete(user.id);
      else this.store.myFollowees.set(user.id, !follow);
      this.toasts.add({ type: 'error', text: get(t)(follow ? 'relationFailedToFollow' : 'relationFailedToUnfollow') });
      return false;
    }
    this.track(follow ? 'follow_user' : 'unfollow_user', source === 'post' ? POST_MENU : 'follow_user_button', user);
    return true;
  }

  private async step(user: Target, step: FriendStep, source: RelationSource): Promise<boolean> {
    const before = this.store.myFriendships.get(user.id);
    this.store.myFriendships.set(user.id, step.to);
    try {
      await step.call(this.api, user.id);
    } catch (err) {
      console.error('Failed to change friendship:', err);
      const fallback = before ?? this.fetched.get(user.id);
      if (fallback === undefined) {
        this.store.myFriendships.delete(user.id);
        this.askFriendship(user.id, true);
      } else this.store.myFriendships.set(user.id, fallback);
      return false;
    }
    this.fetched.set(user.id, step.to);
    this.track(step.action, source === 'post' ? POST_MENU : step.component, user, step.data);
    return true;
  }

  /** `replace`: the answer wins over what the store holds (the platform told us it changed). */
  private askFriendship(user: bigint, again = false, replace = false): void {
    if (again) this.asking.delete(`friend-${user}`);
    this.ask(`friend-${user}`, () =>
      this.api.getFriendshipStatus(user).then(({ status }) => {
        this.fetched.set(user, status);
        if (replace || !this.store.myFriendships.has(user)) this.store.myFriendships.set(user, status);
      }),
    );
  }

  /** Asks once per key; a failed question stays asked (nothing retries on its own). */
  private ask(key: string, question: () => Promise<unknown>): void {
    if (this.asking.has(key)) return;
    this.asking.add(key);
    // Asked from a render: start it after the render so the store write is not inside it.
    queueMicrotask(() => {
      question().then(
        () => this.asking.delete(key),
        (err: unknown) => console.error('Failed to load relationship:', err),
      );
    });
  }

  private track(action: AnalyticAction, component: string, user: Target, extra: Record<string, string> = {}): void {
    this.api
      .trackAnalytic({ action, component, data: { ...extra, targetUserId: user.id, targetUsername: user.username } })
      .catch((err: unknown) => console.debug('Analytics failed:', err));
  }
}

const shared = new WeakMap<EntityStore, Relationships>();
// The app has one store, so this holds one service; the notification listener reaches it here.
// Nothing renders from it, so it need not be reactive.
// eslint-disable-next-line svelte/prefer-svelte-reactivity
const services = new Set<Relationships>();

/** The one service per entity store (the app has one store). */
export function relationshipsFor(store: EntityStore): Relationships {
  let service = shared.get(store);
  if (!service) {
    shared.set(store, (service = new Relationships(store)));
    services.add(service);
  }
  return service;
}

/** Hands a notification that arrived live to every relationship service in use. */
export function friendshipNotice(notification: Pick<NotificationRecord, 'category' | 'href'>): void {
  for (const service of services) service.friendshipNotice(notification);
}

import { afterEach, describe, expect, it, vi } from 'vitest';
import type { FriendshipStatus } from '../foundation/operations.ts';
import { EntityStore } from './entity-store.svelte.ts';
import { Relationships, type RelationshipApi } from './relationships.svelte.ts';

const ann = { id: 7n, username: 'ann' };

function fakeApi(failing: (keyof RelationshipApi)[] = [], status: FriendshipStatus = 'none') {
  const refuse = (name: keyof RelationshipApi) => {
    if (failing.includes(name)) throw new Error(`${name} refused`);
  };
  const done = (name: keyof RelationshipApi) => vi.fn(async (_user: bigint): Promise<unknown> => refuse(name));
  return {
    amIFollowing: vi.fn(async (_user: bigint) => (refuse('amIFollowing'), true)),
    followUser: done('followUser'),
    unfollowUser: done('unfollowUser'),
    getFriendshipStatus: vi.fn(async (_user: bigint) => (refuse('getFriendshipStatus'), { status })),
    createFriendRequest: done('createFriendRequest'),
    recindFriendRequest: done('recindFriendRequest'),
    acceptFriendRequest: done('acceptFriendRequest'),
    declineFriendRequest: done('declineFriendRequest'),
    deleteFriendship: done('deleteFriendship'),
    trackAnalytic: vi.fn(async (_event: Parameters<RelationshipApi['trackAnalytic']>[0]): Promise<unknown> => ({})),
  } satisfies RelationshipApi;
}

function setup(failing: (keyof RelationshipApi)[] = [], status?: FriendshipStatus) {
  const store = new EntityStore();
  const api = fakeApi(failing, status);
  const toasts = { add: vi.fn((_toast: { text: string }) => {}) };
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'debug').mockImplementation(() => {});
  return { store, api, toasts, relations: new Relationships(store, api, toasts) };
}

afterEach(() => vi.restoreAllMocks());

describe('following', () => {
  it.each([
    // follow?, operation refused?, followed afterwards, toast, analytics action
    [true, false, true, undefined, 'follow_user'],
    [true, true, false, 'Failed to follow', undefined],
    [false, false, false, undefined, 'unfollow_user'],
    [false, true, true, 'Failed to unfollow', undefined],
  ] as const)('follow=%s refused=%s ends followed=%s', async (follow, refused, after, toast, action) => {
    const { store, api, toasts, relations } = setup(refused ? ['followUser', 'unfollowUser'] : []);
    store.myFollowees.set(ann.id, !follow);
    const done = follow ? relations.follow(ann) : relations.unfollow(ann);
    expect(store.myFollowees.get(ann.id)).toBe(follow); // at once, before the platform answers
    expect(await done).toBe(!refused);
    expect(store.myFollowees.get(ann.id)).toBe(after);
    expect(toasts.add.mock.calls.map(([t]) => t.text)).toEqual(toast ? [toast] : []);
    expect(api.trackAnalytic.mock.calls.map(([e]) => e)).toEqual(
      action ? [{ action, component: 'follow_user_button', data: { targetUserId: 7n, targetUsername: 'ann' } }] : [],
    );
  });

  it('asks amIFollowing once when the store does not know, and not at all when it does', async () => {
    const { store, api, relations } = setup();
    expect(relations.following(ann)).toBeUndefined();
    expect(relations.following(ann)).toBeUndefined();
    await vi.waitFor(() => expect(store.myFollowees.get(ann.id)).toBe(true));
    expect(relations.following(ann)).toBe(true);
    expect(api.amIFollowing).toHaveBeenCalledTimes(1);
  });

  it('names the post menu as the component when chosen there', async () => {
    const { api, relations } = setup();
    await relations.follow(ann, 'post');
    expect(api.trackAnalytic.mock.calls[0]?.[0].component).toBe('post_relationship_menu');
  });
});

describe('friendship', () => {
  it.each([
    // step, status before, operation, status after, analytics component and extra data
    ['befriend', 'none', 'createFriendRequest', 'pending_outgoing', 'befriend_user_button', { requestType: 'create' }],
    ['accept', 'pending_incoming', 'acceptFriendRequest', 'friends', 'accept_friend_request_button', {}],
    ['ignore', 'pending_incoming', 'declineFriendRequest', 'none', 'decline_friend_request_button', { action: 'decline' }],
    ['rescind', 'pending_outgoing', 'declineFriendRequest', 'none', 'rescind_friend_request_button', { action: 'rescind' }],
    ['defriend', 'friends', 'deleteFriendship', 'none', 'delete_friendship_button', { action: 'defriend' }],
  ] as const)('%s moves %s to %s through %s', async (step, before, operation, after, component, extra) => {
    const { store, api, relations } = setup();
    store.myFriendships.set(ann.id, before);
    const done = relations[step](ann);
    expect(store.myFriendships.get(ann.id)).toBe(after);
    expect(await done).toBe(true);
    expect(api[operation]).toHaveBeenCalledWith(7n);
    expect(api.trackAnalytic.mock.calls[0]?.[0]).toMatchObject({ component, data: { ...extra, targetUserId: 7n, targetUsername: 'ann' } });
  });

  it('withdraws through the platform’s own operation from the post menu', async () => {
    const { store, api, relations } = setup();
    store.myFriendships.set(ann.id, 'pending_outgoing');
    await relations.rescind(ann, 'post');
    expect(api.recindFriendRequest).toHaveBeenCalledWith(7n);
    expect(api.declineFriendRequest).not.toHaveBeenCalled();
  });

  it('puts a refused step back silently, or asks again when nothing was known', async () => {
    const { store, api, toasts, relations } = setup(['createFriendRequest'], 'pending_incoming');
    store.myFriendships.set(ann.id, 'none');
    expect(await relations.befriend(ann)).toBe(false);
    expect(store.myFriendships.get(ann.id)).toBe('none');
    expect(toasts.add).not.toHaveBeenCalled();
    expect(api.trackAnalytic).not.toHaveBeenCalled();

    store.myFriendships.delete(ann.id);
    expect(await relations.befriend(ann)).toBe(false);
    await vi.waitFor(() => expect(store.myFriendships.get(ann.id)).toBe('pending_incoming'));
    expect(api.getFriendshipStatus).toHaveBeenCalledTimes(1);
  });

  it.each([
    // notification, status the platform answers, status shown afterwards
    ['an accepted request from ann', { category: 'friendRequest', href: '/profile#7' }, 'friends', 'friends'],
    ['a request from ann', { category: 'friendRequest', href: '/profile#7' }, 'pending_incoming', 'pending_incoming'],
    ['a follow from ann', { category: 'follow', href: '/profile#7' }, 'friends', 'pending_outgoing'],
    ['a friendship notice without a sender', { category: 'friendRequest', href: '/profile#me' }, 'friends', 'pending_outgoing'],
  ] as const)('after %s the profile shows what the platform says now', async (_what, notification, answer, shown) => {
    const { store, api, relations } = setup([], answer);
    store.myFriendships.set(ann.id, 'pending_outgoing');
    relations.friendshipNotice(notification);
    await Promise.resolve();
    await vi.waitFor(() => expect(store.myFriendships.get(ann.id)).toBe(shown));
    expect(api.getFriendshipStatus).toHaveBeenCalledTimes(shown === 'pending_outgoing' ? 0 : 1);
  });
});

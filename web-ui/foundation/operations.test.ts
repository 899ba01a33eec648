import { describe, expect, it } from 'vitest';
import {
  isOperationEntry,
  models,
  nonOperationNames,
  operationNames,
  operations,
  type OperationEntry,
  type OperationName,
} from './operations.ts';

const entries = operationNames.map((name) => [name, operations[name] as OperationEntry] as const);
const errorOf = (name: OperationName, value: unknown) => {
  const result = operations[name].request!.parse(value);
  return result.tag === 'Err' ? result.error : 'Ok';
};

describe('the operation table', () => {
  it('holds 816 operations and seven other members, nothing else', () => {
    expect(operationNames).toHaveLength(816);
    expect(new Set(operationNames).size).toBe(816);
    expect(Object.keys(operations).sort()).toEqual([...operationNames, ...nonOperationNames].sort());
  });

  it('marks every operation with `authenticated` and no other member as an operation', () => {
    for (const [name, entry] of entries) expect(isOperationEntry(entry), name).toBe(true);
    expect(nonOperationNames).toEqual([
      'callEventTypes', 'messageEventTypes', 'presenceStatuses', 'socialStreamTopics', 'gamesStreamTopics',
      'purchaseResponse', 'shopItemResponse',
    ]);
    for (const name of nonOperationNames) expect(isOperationEntry(operations[name]), name).toBe(false);
  });

  it('lists the stream topics and event types', () => {
    expect(operations.callEventTypes).toEqual(['started', 'ended', 'participant_joined', 'participant_left']);
    expect(operations.messageEventTypes).toEqual(['new', 'edit', 'delete', 'read', 'reaction']);
    expect(operations.presenceStatuses).toEqual(['online', 'away', 'dnd', 'offline']);
    expect(operations.socialStreamTopics).toHaveLength(10);
    expect(operations.gamesStreamTopics).toEqual(['achievements', 'quadrex', 'scores', 'proposals', 'farm']);
  });

  it.each([
    ['Brindlefield', 66], ['Posts', 37], ['Games', 35], ['Messaging', 32], ['Groups', 29], ['Navigation', 29],
    ['Admin', 23], ['Media', 23], ['Live', 22], ['Mapping', 19], ['Users', 19], ['Voice', 19], ['Forums', 18],
    ['Discovery', 14], ['Moderation', 14], ['Playlists', 14], ['Items', 13], ['Marketplace', 13], ['Plugins', 13],
    ['Subscriptions', 13], ['Bot Framework', 12], ['Gamification', 12], ['Social', 12], ['Ads', 11],
    ['Stories', 11], ['Analytics', 10], ['Collaboration', 10], ['Events', 10], ['Shop', 10], ['Auth', 9],
    ['Channels', 9], ['OAuth', 9], ['Promotion', 9], ['Quizzes', 9], ['Docs', 8], ['Feeds', 8], ['Notifications', 8],
    ['Tipping', 8], ['Wiki', 8], ['Friendship', 7], ['PNGTuber', 7], ['Parental Controls', 7], ['Reels', 7],
    ['Calls', 6], ['Lists', 6], ['Meetings', 6], ['Pellow', 6], ['Predictions', 6], ['Tasks', 6],
    ['Authentication', 5], ['Clips', 5], ['E2EE', 5], ['Files', 5], ['Presence', 5], ['Status', 5],
    ['Verification', 5], ['AI', 4], ['Account', 4], ['Calendar Sync', 4], ['Embeds', 4], ['Feed', 4],
    ['Stickers', 4], [undefined, 3], ['Accessibility', 3], ['Blocking', 3], ['Emoji', 3], ['Traffic', 3],
    ['Transit', 3], ['Videos', 3], ['Achievements', 2], ['Badges', 2], ['Metrics', 2], ['Offline', 2], ['Polls', 2],
    ['Releases', 2], ['Search', 2], ['Chat', 1], ['Mobile', 1], ['Privacy', 1], ['Proximity', 1],
    ['Real-time', 1], ['Sync', 1], ['Telemetry', 1], ['Testing', 1], ['Uncategorized', 1], ['User', 1],
  ] as const)('category %s has %i operations', (category, count) => {
    expect(entries.filter(([, e]) => e.category === category)).toHaveLength(count);
  });

  it('gives every operation a title and keeps no stray category', () => {
    for (const [name, entry] of entries) expect(entry.title, name).toMatch(/^[A-Z0-9]/);
    expect(new Set(entries.map(([, e]) => e.category)).size).toBe(86);
    expect(operations.getCurrentUser.title).toBe('Get Current User');
  });

  it('cannot be changed at run time', () => {
    expect(Object.isFrozen(operations)).toBe(true);
    expect(Object.isFrozen(operations.attemptOtp)).toBe(true);
    expect(Object.isFrozen(operations.attemptOtp.request!.properties)).toBe(true);
    expect(Object.isFrozen(operations.socialStreamTopics)).toBe(true);
    expect(() => {
      (operations.attemptOtp as { path?: string }).path = '/elsewhere';
    }).toThrow(TypeError);
  });
});

describe('entries the client reads', () => {
  it.each([
    ['getCurrentUser', '/get-current-user'],
    ['getUser', '/get-user'],
    ['attemptOtp', '/attempt-otp'],
    ['amIFollowing', '/am-i-following'],
    ['acceptFriendRequest', '/accept-friend-request'],
    ['disable2FA', '/disable-2fa'],
    ['get2FAStatus', '/get-2fa-status'],
  ] as const)('%s posts to %s', (name, path) => {
    expect(operations[name]).toMatchObject({ path, method: 'POST' });
  });

  // The naming rule would turn disable2FA into /disable2-f-a.
  it('gives every 2FA operation an explicit path that keeps 2fa whole', () => {
    const twoFactor = entries.filter(([name]) => name.includes('2FA'));
    expect(twoFactor.map(([name]) => name)).toEqual(['disable2FA', 'get2FAStatus', 'setup2FA', 'verify2FA']);
    for (const [name, entry] of twoFactor) expect(entry.path, name).toMatch(/^\/[a-z]+-2fa(-[a-z]+)?$/);
  });

  // Stream operations and whether each needs a signed-in session.
  it.each([
    ['awaitFile', true], ['listenForAchievementGrants', true], ['listenForAchievements', true],
    ['listenForCallEvents', true], ['listenForChatMessages', true], ['listenForFarmConnectionRequests', true],
    ['listenForFeedPosts', true], ['listenForIncidents', false], ['listenForLocationUpdates', true],
    ['listenForNotifications', true], ['listenForPostReplies', true], ['listenForPresenceUpdates', true],
    ['listenForProposalAcceptance', false], ['listenForThreadReplies', true], ['listenForQuadrexPlays', false],
    ['listenForTypingIndicators', true], ['listenToLikesOnPosts', true], ['listenToMyLikes', true],
    ['listenToPoints', false], ['listenToPostCount', false], ['listenToPosts', false], ['listenToStreamEvents', true],
    ['listenToUsers', false], ['spectateQuadrexMatch', false], ['streamCurrentUser', true], ['streamFarm', false],
    ['streamFarmCreatures', true], ['streamFarmEvents', true], ['streamFarmPlayers', false], ['streamGames', true],
    ['streamMyFarmActions', true], ['streamSocial', true], ['streamSynced', true], ['streamQuadrexMatch', true],
  ] as const)('%s is a stream (authenticated: %s)', (name, authenticated) => {
    expect(operations[name].stream).toBeTruthy();
    expect(operations[name].authenticated).toBe(authenticated);
  });

  it('marks no other operation as a stream', () => {
    expect(entries.filter(([, e]) => e.stream)).toHaveLength(34);
  });

  it('describes the frames sent after the first on the social and games streams', () => {
    const tweak = (operations.streamSocial.stream as { tweakRequest: OperationEntry['request'] }).tweakRequest!;
    expect(tweak.parse({ action: 'subscribe', topic: 'chat', chatId: 42n }).tag).toBe('Ok');
    expect(tweak.parse({ action: 'subscribe', topic: 'weather' })).toEqual({
      tag: 'Err',
      error: `topic: expected one of ${JSON.stringify(operations.socialStreamTopics)}`,
    });
    expect(operations.streamGames.stream).toHaveProperty('tweakRequest');
  });

  it.each([
    ['askGroupAi', 10, '1 minute', 'user'], ['attemptOtp', 10, '5 minutes', 'ip'],
    ['createFriendRequest', 10, '1 minute', 'user'], ['createTournament', 3, '1 hour', 'user'],
    ['finalizePost', 10, '5 minutes', 'user'], ['playSoundboardClip', 5, '30 seconds', 'user'],
    ['queueFarmAction', 10, '1 second', 'user'], ['reactToPost', 60, '1 minute', 'user'],
    ['requestLoginEmail', 5, '5 minutes', 'ip'], ['requestRegistrationEmail', 3, '10 minutes', 'ip'],
    ['scheduleChatMessage', 10, '1 minute', 'user'], ['sendChatMessage', 30, '1 minute', 'user'],
    ['sendChatPoll', 10, '1 minute', 'user'], ['sendGameInvite', 10, '1 minute', 'user'],
    ['sendStickerMessage', 20, '1 minute', 'user'], ['sendVoiceMessage', 10, '1 minute', 'user'],
    ['shareGameResult', 5, '1 minute', 'user'], ['signUpForEarlyAccess', 5, '10 minutes', 'ip'],
    ['submitRegistrationOtp', 10, '5 minutes', 'ip'], ['summarizeChat', 5, '5 minutes', 'user'],
  ] as const)('%s allows %i requests per %s and %s', (name, requests, period, scope) => {
    expect(operations[name].rateLimit).toEqual({ requests, period, scope });
  });

  it('declares rate limits on those twenty operations only', () => {
    expect(entries.filter(([, e]) => e.rateLimit)).toHaveLength(20);
  });

  it.each([
    ['getCurrentUser', true], ['getUser', false], ['logoutUser', true], ['requestLoginEmail', false],
    ['attemptOtp', false], ['requestRegistrationEmail', false], ['submitRegistrationOtp', false],
    ['listGroupsImIn', true], ['trackAnalytic', false], ['listNotifications', true],
    ['markNotificationsRead', true], ['deleteNotifications', true], ['startCall', true], ['getCallToken', true],
  ] as const)('%s needs a session: %s', (name, authenticated) => {
    expect(operations[name].authenticated).toBe(authenticated);
  });

  it('leaves `response` off where the client must not read the body', () => {
    for (const name of ['logoutUser', 'markChatRead', 'deletePost', 'followUser', 'placePiece', 'leaveGroup'] as const) {
      expect(operations[name].response, name).toBeUndefined();
    }
  });
});

describe('request models', () => {
  it.each([
    ['six-digit code once email and token are there', { code: '123456', email: 'ann@example.org', token: 't' },
      'code: does not match pattern ^[0-9]{7}$'],
    ['missing email comes first', { code: '123456', token: 't' }, 'missing required field email'],
    ['missing token', { code: '1234567', email: 'ann@example.org' }, 'missing required field token'],
    ['bad e-mail', { code: '1234567', email: 'ann@example', token: 't' },
      'email: does not match pattern ^[a-zA-Z0-9._%+-]{1,30}@[a-zA-Z0-9.-]{1,30}\\.[a-zA-Z]{2,30}$'],
    ['token over 40', { code: '1234567', email: 'ann@example.org', token: 'x'.repeat(41) }, 'token: longer than maxLength 40'],
    ['five-digit second factor', { code: '1234567', email: 'ann@example.org', token: 't', totpCode: '12345' },
      'totpCode: does not match pattern ^[0-9]{6}$'],
    ['valid', { code: '1234567', email: 'ann@example.org', token: 't', totpCode: '123456' }, 'Ok'],
    ['not a map', '1234567', 'expected object'],
  ])('attemptOtp: %s', (_, value, want) => {
    expect(errorOf('attemptOtp', value)).toBe(want);
  });

  it.each([
    ['submitRegistrationOtp', { code: '1234567', email: 'a@b.co', username: 'myqeltname', token: 't', agreed: true },
      'username: does not match pattern ^(?!.*qelt)[a-zA-Z0-9$_]{3,20}$'],
    ['submitRegistrationOtp', { code: '1234567', email: 'a@b.co', username: 'ann', token: 't', agreed: 'yes' },
      'agreed: expected boolean'],
    ['listNotifications', { limit: 0 }, 'limit: below minimum 1'],
    ['listNotifications', {}, 'Ok'],
    ['markNotificationsRead', { notificationIds: [1n, 'x'] }, 'notificationIds: item[1]: expected integer'],
    ['trackAnalytic', { component: 'x' }, 'missing required field action'],
    ['placePiece', { match: 7n, square: 9 }, 'square: above maximum 8'],
    ['listChatMessages', { chat: 1n, limit: 101 }, 'limit: above maximum 100'],
    ['createGroupChat', { groupId: 1n, name: 'a;b' }, 'name: does not match pattern ^[\\w\\s-]+$'],
    ['voteChatPoll', { messageId: 1n, optionIds: [] }, 'optionIds: fewer than minItems 1'],
    ['startCall', { callType: 'room', referenceId: 1n }, 'callType: does not match pattern ^(chat|group)$'],
    ['newAiQuadrexMatch', 'expert', 'expected one of ["novice","easy","medium","hard"]'],
    ['getUsers', [1n, 2n], 'Ok'],
    ['deleteChatMessage', 5n, 'Ok'],
  ] as const)('%s, case %#', (name, value, want) => {
    expect(errorOf(name, value)).toBe(want);
  });
});

describe('shared models', () => {
  it('are defined once and shared by value', () => {
    expect(operations.getCurrentUser.response!.properties!.user).toBe(models.user);
    expect(operations.getUser.response).toBe(models.user);
    expect(operations.listenToUsers.response).toBe(models.user);
    expect(operations.listGroupsImIn.response!.properties!.groups.items).toBe(models.group);
    expect(operations.listGroupsImIn.response!.properties!.groupMemberships.items).toBe(models.groupMembership);
    expect(operations.listNotifications.response!.properties!.notifications.items).toBe(models.notification);
    expect(operations.listenForNotifications.response).toBe(models.notification);
    expect(operations.attemptOtp.request!.properties!.email).toBe(models.email);
    expect(operations.submitRegistrationOtp.request!.properties!.username).toBe(models.user.properties!.username);
  });

  it('builds the user id model from the user model it precedes', () => {
    expect(models.userId.type).toBe('bigint');
    expect(operations.followUser.request!.parse('ann')).toEqual({ tag: 'Err', error: 'expected integer' });
    expect(operations.followUser.request!.parse(7n).tag).toBe('Ok');
  });

  it('takes the user id or the slug itself for getUser', () => {
    expect(operations.getUser.request!.oneOf!.map((m) => m.type)).toEqual(['bigint', 'string']);
  });

  const user = {
    id: 1n, type: 'user', username: 'ann', slug: 'ann', joined: new Date(0), live: false, points: 0n, staff: false,
    groupLimit: 5, lastSuper: new Date(0), postCount: 0n, created: new Date(0),
  };
  it.each([
    ['complete user', models.user, user, 'Ok'],
    ['user without slug', models.user, { ...user, slug: undefined }, 'missing required field slug'],
    ['too many pinned posts', models.user, { ...user, pinnedPosts: [1n, 2n, 3n, 4n] }, 'pinnedPosts: more than maxItems 3'],
    ['bad colour', models.user, { ...user, nameColor: 'red' }, 'nameColor: does not match pattern ^[0-9a-fA-F]{6}$'],
    ['private visibility', models.user, { ...user, lastLoginVisibility: 'everyone' },
      'lastLoginVisibility: expected one of ["public","followers","friends","private"]'],
    ['doomscroll limit', models.preferences, { id: 1n, doomscrollLimit: 30 }, 'doomscrollLimit: expected one of ["off",10,20,50,100]'],
    ['quiet hours', models.preferences, { id: 1n, quietHoursEnd: 24 }, 'quietHoursEnd: above maximum 23'],
    ['badge icon', models.badge, { id: 1n, name: 'b', icon: '', created: new Date(0) }, 'icon: shorter than minLength 1'],
    ['group slug', models.group, {
      id: 1n, name: 'Chess', slug: 'c h', lowerSlug: 'ch', owner: 1n, creator: 1n, created: new Date(0), private: false, members: 3n,
    }, 'slug: does not match pattern ^[a-zA-Z0-9_]{3,20}$'],
    ['membership permission', models.groupMembership, { permissions: ['read', 'own'] },
      'permissions: item[1]: expected one of ["read","write","manage_content","manage_users","manage_mods"]'],
    ['notification title', models.notification, {
      id: 1n, user: 1n, title: 'Hi', body: 'b', icon: '/icon', posted: new Date(0),
    }, 'title: shorter than minLength 5'],
  ] as const)('%s', (_, m, value, want) => {
    const result = m.parse(value);
    expect(result.tag === 'Err' ? result.error : 'Ok').toBe(want);
  });
});

/**
 * The catalogue operations each feature of the desktop client calls, so the coverage report can
 * say which features the local platform can carry. Keep it in step with the client: a feature
 * that starts calling an operation adds it here.
 */
export const FEATURE_OPERATIONS: Readonly<Record<string, readonly string[]>> = {
  'Sign-in and accounts': ['getCurrentUser', 'requestLoginEmail', 'attemptOtp', 'requestRegistrationEmail', 'submitRegistrationOtp', 'logoutUser', 'trackAnalytic'],
  'Live streams': ['streamSocial', 'streamGames'],
  'App shell': ['getCurrentUser', 'listGroupsImIn', 'listGroupChats', 'listChats', 'listGames'],
  Notifications: ['listNotifications', 'listenForNotifications', 'markNotificationsRead', 'deleteNotifications', 'listenForChatMessages', 'getUser'],
  'Chat list': [
    'listChats', 'listGroupChats', 'listGroupsImIn', 'createGroupChat', 'listChatMessages', 'sendChatMessage', 'sendStickerMessage', 'editChatMessage',
    'getFile', 'markChatRead', 'listenForChatMessages', 'listenForTypingIndicators',
  ],
  'Chat view': [
    'listChatMessages', 'sendChatMessage', 'sendStickerMessage', 'editChatMessage', 'deleteChatMessage', 'markChatRead', 'getFile', 'getPinnedMessages',
    'pinChatMessage', 'unpinChatMessage', 'createReport', 'sendTypingIndicator', 'listenForChatMessages', 'listenForTypingIndicators', 'listActiveCalls', 'getCallToken',
  ],
  'Threads, polls and reactions': [
    'getThreadReplies', 'listenForThreadReplies', 'sendChatPoll', 'getChatPoll', 'voteChatPoll', 'reactToChatMessage', 'removeMessageReaction',
    'authorizeMediaUpload', 'confirmMediaUpload', 'sendVoiceMessage', 'getMediaDownloadUrl',
  ],
  'Message composer': ['authorizeImageUpload', 'confirmImageUpload', 'awaitFile', 'listStickerPacks', 'getStickerPack', 'suggestUsers', 'suggestGroups', 'suggestGames'],
  Feeds: [
    'listHotPosts', 'listFeedPosts', 'getThreadForPost', 'listUserPostsWithMeta', 'reactToPost', 'unlikePost', 'deletePost', 'savePlaylistProgress',
    'followUser', 'unfollowUser', 'createFriendRequest', 'recindFriendRequest', 'acceptFriendRequest', 'declineFriendRequest', 'deleteFriendship',
  ],
  'Post creation': ['draftPost', 'finalizePost', 'authorizeImageUpload', 'confirmImageUpload', 'confirmVideoUpload', 'awaitFile', 'trackAnalytic'],
  Calls: [
    'startCall', 'listActiveCalls', 'getCallToken', 'leaveCall', 'endCall', 'listenForCallEvents', 'getPngtuberAvatars', 'createVoiceChannel', 'updateVoiceChannel',
    'deleteVoiceChannel', 'listGroupVoiceChannels', 'joinVoiceChannel', 'leaveVoiceChannel', 'getVoiceChannelParticipants', 'muteVoiceParticipant',
  ],
  'Call avatars': [
    'getPngtuberAvatars', 'createPngtuberAvatar', 'updatePngtuberAvatar', 'deletePngtuberAvatar', 'setActivePngtuber', 'authorizePngtuberUpload',
    'confirmPngtuberUpload', 'savePngtuberSource', 'loadPngtuberSource',
  ],
  'Calls from chats': ['startCall', 'getCallToken', 'listActiveCalls', 'getUsers'],
  Quadrex: ['listGames', 'newAiQuadrexMatch', 'placePiece', 'getQuadrexGame', 'getQuadrexReplay', 'listenForQuadrexPlays', 'spectateQuadrexMatch', 'streamQuadrexMatch', 'shareGameResult', 'getUsers'],
  'Matches and leaderboards': [
    'listMatchProposals', 'proposeMatch', 'acceptMatchProposal', 'deleteMatchProposal', 'listQuadrexMatches', 'listHighScores', 'listAchievements',
    'listenForAchievementGrants', 'listFriends', 'listGames', 'getUsers', 'startToveoGame', 'reportToveoScore',
  ],
  Groups: ['listGroupsUnauthenticated', 'listGroupsImIn', 'createGroup', 'joinGroup', 'leaveGroup', 'listGroupChats', 'listGroupMembers', 'listFeedPosts'],
  Profiles: [
    'getUser', 'listUserPostsWithMeta', 'amIFollowing', 'followUser', 'unfollowUser', 'getFriendshipStatus', 'createFriendRequest', 'acceptFriendRequest',
    'declineFriendRequest', 'deleteFriendship', 'trackAnalytic',
  ],
  Shop: ['getVidiraziPrices', 'getVidiraziBalance', 'getMyPurchases', 'createVidiraziCheckout'],
};

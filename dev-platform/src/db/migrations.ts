/**
 * Schema history. Append a new entry for every change; never edit one that has shipped,
 * since existing data folders have already run it.
 */
export interface Migration {
  version: number;
  name: string;
  sql: string;
}

export const migrations: readonly Migration[] = [
  {
    version: 1,
    name: 'accounts, chats, groups, notifications',
    sql: `
      CREATE TABLE users (
        id INTEGER PRIMARY KEY,
        type TEXT NOT NULL DEFAULT 'user',
        username TEXT NOT NULL UNIQUE COLLATE NOCASE,
        slug TEXT NOT NULL UNIQUE,
        email TEXT UNIQUE COLLATE NOCASE,
        name TEXT,
        bio TEXT,
        profile_picture TEXT,
        name_color TEXT,
        name_color2 TEXT,
        name_gradient_direction TEXT,
        name_effect TEXT,
        chat_bubble_style TEXT,
        status TEXT,
        pronouns TEXT,
        points INTEGER NOT NULL DEFAULT 0,
        vidirazi INTEGER NOT NULL DEFAULT 0,
        post_count INTEGER NOT NULL DEFAULT 0,
        staff INTEGER NOT NULL DEFAULT 0,
        verified INTEGER NOT NULL DEFAULT 0,
        live INTEGER NOT NULL DEFAULT 0,
        group_limit INTEGER NOT NULL DEFAULT 10,
        favorite_badges TEXT NOT NULL DEFAULT '[]',
        demo INTEGER NOT NULL DEFAULT 0,
        joined INTEGER NOT NULL,
        last_super INTEGER NOT NULL,
        last_login INTEGER,
        created INTEGER NOT NULL,
        updated INTEGER
      );

      CREATE TABLE sessions (
        token_hash TEXT PRIMARY KEY,
        user INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
        created INTEGER NOT NULL,
        expires INTEGER NOT NULL
      );
      CREATE INDEX sessions_user ON sessions(user);

      CREATE TABLE sign_in_codes (
        token TEXT PRIMARY KEY,
        kind TEXT NOT NULL CHECK (kind IN ('login', 'registration')),
        email TEXT NOT NULL COLLATE NOCASE,
        code_hash TEXT,
        attempts_left INTEGER NOT NULL,
        expires INTEGER NOT NULL
      );

      CREATE TABLE badges (
        id INTEGER PRIMARY KEY,
        name TEXT NOT NULL,
        icon TEXT NOT NULL,
        description TEXT,
        created INTEGER NOT NULL
      );
      CREATE TABLE user_badges (
        user INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
        badge INTEGER NOT NULL REFERENCES badges(id) ON DELETE CASCADE,
        granted INTEGER NOT NULL,
        PRIMARY KEY (user, badge)
      );
      CREATE TABLE user_roles (
        user INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
        role TEXT NOT NULL,
        PRIMARY KEY (user, role)
      );
      CREATE TABLE follows (
        follower INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
        followee INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
        created INTEGER NOT NULL,
        PRIMARY KEY (follower, followee)
      );
      -- One row per friendship, smaller id first.
      CREATE TABLE friendships (
        low INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
        high INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
        created INTEGER NOT NULL,
        PRIMARY KEY (low, high),
        CHECK (low < high)
      );
      CREATE TABLE preferences (
        user INTEGER PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE,
        data TEXT NOT NULL DEFAULT '{}',
        created INTEGER NOT NULL,
        updated INTEGER
      );

      CREATE TABLE groups (
        id INTEGER PRIMARY KEY,
        slug TEXT NOT NULL UNIQUE,
        lower_slug TEXT NOT NULL UNIQUE,
        name TEXT NOT NULL,
        creator INTEGER NOT NULL REFERENCES users(id),
        owner INTEGER NOT NULL REFERENCES users(id),
        private INTEGER NOT NULL DEFAULT 0,
        icon TEXT,
        background TEXT,
        created INTEGER NOT NULL,
        updated INTEGER,
        deleted INTEGER
      );
      CREATE TABLE group_memberships (
        group_id INTEGER NOT NULL REFERENCES groups(id) ON DELETE CASCADE,
        user INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
        permissions TEXT NOT NULL DEFAULT '["read","write"]',
        created INTEGER NOT NULL,
        updated INTEGER,
        PRIMARY KEY (group_id, user)
      );
      CREATE INDEX group_memberships_user ON group_memberships(user);

      CREATE TABLE games (
        id INTEGER PRIMARY KEY,
        slug TEXT NOT NULL UNIQUE,
        title TEXT NOT NULL,
        description TEXT,
        thumbnail TEXT,
        status TEXT NOT NULL DEFAULT 'ga',
        internal INTEGER NOT NULL DEFAULT 1,
        public INTEGER NOT NULL DEFAULT 1,
        created INTEGER NOT NULL
      );

      CREATE TABLE chats (
        id INTEGER PRIMARY KEY,
        type TEXT NOT NULL CHECK (type IN ('dm', 'group')),
        name TEXT NOT NULL DEFAULT '',
        creator INTEGER NOT NULL REFERENCES users(id),
        group_id INTEGER REFERENCES groups(id) ON DELETE CASCADE,
        -- For direct chats: "<low id>:<high id>", so a pair has one chat.
        dm_key TEXT UNIQUE,
        created INTEGER NOT NULL,
        updated INTEGER NOT NULL,
        last_message_at INTEGER,
        last_message_preview TEXT,
        deleted INTEGER
      );
      CREATE INDEX chats_group ON chats(group_id);
      CREATE TABLE chat_members (
        chat INTEGER NOT NULL REFERENCES chats(id) ON DELETE CASCADE,
        user INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
        joined INTEGER NOT NULL,
        last_read_at INTEGER,
        last_read_message_id INTEGER,
        muted INTEGER,
        left INTEGER,
        PRIMARY KEY (chat, user)
      );
      CREATE INDEX chat_members_user ON chat_members(user);
      CREATE TABLE chat_messages (
        id INTEGER PRIMARY KEY,
        chat INTEGER NOT NULL REFERENCES chats(id) ON DELETE CASCADE,
        author INTEGER NOT NULL REFERENCES users(id),
        content TEXT NOT NULL,
        message_type TEXT NOT NULL DEFAULT 'text',
        metadata TEXT NOT NULL DEFAULT '{}',
        attachments TEXT NOT NULL DEFAULT '[]',
        reply_to INTEGER,
        thread_only INTEGER NOT NULL DEFAULT 0,
        created INTEGER NOT NULL,
        updated INTEGER,
        deleted INTEGER
      );
      CREATE INDEX chat_messages_chat ON chat_messages(chat, id);
      CREATE INDEX chat_messages_reply ON chat_messages(reply_to) WHERE reply_to IS NOT NULL;

      CREATE TABLE notifications (
        id INTEGER PRIMARY KEY,
        user INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
        title TEXT NOT NULL,
        subtitle TEXT,
        body TEXT NOT NULL,
        icon TEXT NOT NULL,
        href TEXT,
        category TEXT,
        points INTEGER,
        vidirazi INTEGER,
        autotheme INTEGER,
        posted INTEGER NOT NULL,
        read INTEGER
      );
      CREATE INDEX notifications_user ON notifications(user, id);

      CREATE TABLE analytics (
        id INTEGER PRIMARY KEY,
        user INTEGER,
        action TEXT NOT NULL,
        component TEXT,
        url TEXT,
        data TEXT,
        created INTEGER NOT NULL
      );
    `,
  },
  {
    version: 2,
    name: 'files, posts, reactions, friend requests',
    sql: `
      -- Uploaded media (post and chat attachments). host: where the bytes live, "images" for the
      -- image-delivery service, "video" for the video host (host_id is then its playback id).
      CREATE TABLE files (
        id INTEGER PRIMARY KEY,
        type TEXT NOT NULL,
        supertype TEXT NOT NULL,
        host TEXT NOT NULL DEFAULT 'images',
        host_id TEXT,
        width INTEGER,
        height INTEGER,
        duration REAL,
        size INTEGER,
        status TEXT NOT NULL DEFAULT 'ready',
        thumbnail TEXT,
        creator INTEGER NOT NULL REFERENCES users(id),
        post INTEGER,
        chat INTEGER,
        public INTEGER NOT NULL DEFAULT 1,
        reason TEXT,
        created INTEGER NOT NULL,
        updated INTEGER
      );
      CREATE INDEX files_post ON files(post) WHERE post IS NOT NULL;

      CREATE TABLE posts (
        id INTEGER PRIMARY KEY,
        author INTEGER NOT NULL REFERENCES users(id),
        title TEXT,
        body TEXT,
        body_type TEXT NOT NULL DEFAULT 'plaintext',
        group_id INTEGER REFERENCES groups(id) ON DELETE CASCADE,
        reply_to INTEGER REFERENCES posts(id),
        echoing INTEGER REFERENCES posts(id),
        attachments TEXT NOT NULL DEFAULT '[]',
        likes INTEGER NOT NULL DEFAULT 0,
        loves INTEGER NOT NULL DEFAULT 0,
        echoes INTEGER NOT NULL DEFAULT 0,
        replies INTEGER NOT NULL DEFAULT 0,
        views INTEGER NOT NULL DEFAULT 0,
        score INTEGER NOT NULL DEFAULT 0,
        publish INTEGER NOT NULL,
        created INTEGER NOT NULL,
        updated INTEGER,
        deleted INTEGER
      );
      CREATE INDEX posts_author ON posts(author, id);
      CREATE INDEX posts_group ON posts(group_id, id) WHERE group_id IS NOT NULL;
      CREATE INDEX posts_reply ON posts(reply_to) WHERE reply_to IS NOT NULL;

      CREATE TABLE post_reactions (
        post INTEGER NOT NULL REFERENCES posts(id) ON DELETE CASCADE,
        user INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
        type TEXT NOT NULL,
        created INTEGER NOT NULL,
        updated INTEGER,
        PRIMARY KEY (post, user)
      );

      -- An open friendship offer; accepting it moves the pair to friendships.
      CREATE TABLE friend_requests (
        id INTEGER PRIMARY KEY,
        requester INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
        target INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
        created INTEGER NOT NULL,
        UNIQUE (requester, target),
        CHECK (requester <> target)
      );
      CREATE INDEX friend_requests_target ON friend_requests(target);
    `,
  },
  {
    version: 3,
    name: 'pinned chat messages, message reports',
    sql: `
      CREATE TABLE chat_pins (
        chat INTEGER NOT NULL REFERENCES chats(id) ON DELETE CASCADE,
        message INTEGER NOT NULL REFERENCES chat_messages(id) ON DELETE CASCADE,
        pinned_by INTEGER NOT NULL REFERENCES users(id),
        pinned_at INTEGER NOT NULL,
        PRIMARY KEY (chat, message)
      );
      CREATE TABLE reports (
        id INTEGER PRIMARY KEY,
        reporter INTEGER NOT NULL REFERENCES users(id),
        reported_message INTEGER REFERENCES chat_messages(id) ON DELETE SET NULL,
        reason TEXT NOT NULL,
        created INTEGER NOT NULL
      );
    `,
  },
  {
    version: 5,
    name: 'vidirazi purchases',
    sql: `
      -- A checkout and what became of it: open, completed, cancelled or expired. The checkout
      -- address holds a secret token; only its hash is kept.
      CREATE TABLE vidirazi_purchases (
        id INTEGER PRIMARY KEY,
        user INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
        pack INTEGER NOT NULL,
        name TEXT NOT NULL,
        vidirazi INTEGER NOT NULL,
        price INTEGER NOT NULL,
        currency TEXT NOT NULL,
        status TEXT NOT NULL,
        token_hash TEXT NOT NULL UNIQUE,
        created INTEGER NOT NULL,
        completed INTEGER
      );
      CREATE INDEX vidirazi_purchases_user ON vidirazi_purchases(user, id);
    `,
  },
  {
    version: 4,
    name: 'chat reactions, polls and recorded clips',
    sql: `
      -- One reaction per person and message: reacting again replaces it.
      CREATE TABLE chat_reactions (
        message INTEGER NOT NULL REFERENCES chat_messages(id) ON DELETE CASCADE,
        user INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
        type TEXT NOT NULL,
        created INTEGER NOT NULL,
        PRIMARY KEY (message, user)
      );
      CREATE TABLE chat_polls (
        message INTEGER PRIMARY KEY REFERENCES chat_messages(id) ON DELETE CASCADE,
        question TEXT NOT NULL,
        options TEXT NOT NULL,
        multiple_choice INTEGER NOT NULL DEFAULT 0,
        anonymous INTEGER NOT NULL DEFAULT 0,
        expires INTEGER
      );
      CREATE TABLE chat_poll_votes (
        message INTEGER NOT NULL REFERENCES chat_polls(message) ON DELETE CASCADE,
        user INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
        option_id INTEGER NOT NULL,
        created INTEGER NOT NULL,
        PRIMARY KEY (message, user, option_id)
      );
      -- A recorded clip from its upload address to its message; the bytes stand in for the bucket.
      CREATE TABLE media_clips (
        file INTEGER PRIMARY KEY REFERENCES files(id) ON DELETE CASCADE,
        media_type TEXT NOT NULL,
        upload_expires INTEGER NOT NULL,
        uploaded INTEGER,
        confirmed INTEGER,
        message INTEGER,
        data BLOB
      );
    `,
  },
  {
    version: 6,
    name: 'quadrex matches, match proposals, leaderboards, achievements',
    sql: `
      CREATE TABLE quadrex_matches (
        id INTEGER PRIMARY KEY,
        x INTEGER NOT NULL REFERENCES users(id),
        o INTEGER NOT NULL REFERENCES users(id),
        board TEXT NOT NULL CHECK (length(board) = 10),
        turn INTEGER NOT NULL,
        winner INTEGER REFERENCES users(id),
        -- The computer opponent's difficulty, for a match against one.
        bot TEXT,
        -- A match a signed-out visitor plays as the guest is bound to the address it was started from.
        guest_ip TEXT,
        created INTEGER NOT NULL,
        updated INTEGER,
        last_turn INTEGER
      );
      CREATE INDEX quadrex_matches_x ON quadrex_matches(x);
      CREATE INDEX quadrex_matches_o ON quadrex_matches(o);
      CREATE INDEX quadrex_matches_winner ON quadrex_matches(winner, updated) WHERE winner IS NOT NULL;

      CREATE TABLE quadrex_moves (
        match INTEGER NOT NULL REFERENCES quadrex_matches(id) ON DELETE CASCADE,
        turn INTEGER NOT NULL,
        square INTEGER NOT NULL,
        player INTEGER NOT NULL,
        board TEXT NOT NULL,
        created INTEGER NOT NULL,
        PRIMARY KEY (match, turn)
      );

      CREATE TABLE match_proposals (
        id INTEGER PRIMARY KEY,
        from_user INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
        to_user INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
        game INTEGER NOT NULL,
        status TEXT NOT NULL CHECK (status IN ('pending', 'accepted', 'rejected')),
        match INTEGER REFERENCES quadrex_matches(id),
        created INTEGER NOT NULL,
        updated INTEGER,
        CHECK (from_user <> to_user)
      );
      CREATE INDEX match_proposals_from ON match_proposals(from_user);
      CREATE INDEX match_proposals_to ON match_proposals(to_user);

      CREATE TABLE leaderboards (
        id INTEGER PRIMARY KEY,
        game INTEGER NOT NULL,
        title TEXT NOT NULL,
        description TEXT,
        column_names TEXT NOT NULL DEFAULT '[]',
        column_formats TEXT NOT NULL DEFAULT '[]',
        column_orders TEXT NOT NULL DEFAULT '[]',
        created INTEGER NOT NULL
      );

      CREATE TABLE scores (
        id INTEGER PRIMARY KEY,
        user INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
        leaderboard INTEGER NOT NULL REFERENCES leaderboards(id),
        game INTEGER NOT NULL,
        columns TEXT NOT NULL,
        created INTEGER NOT NULL
      );
      CREATE INDEX scores_board ON scores(leaderboard, created);

      CREATE TABLE achievements (
        id INTEGER PRIMARY KEY,
        game INTEGER NOT NULL,
        slug TEXT NOT NULL UNIQUE,
        name TEXT NOT NULL,
        description TEXT,
        icon TEXT NOT NULL,
        points INTEGER NOT NULL DEFAULT 0,
        tier TEXT NOT NULL DEFAULT 'tin',
        created INTEGER NOT NULL
      );

      CREATE TABLE achievement_grants (
        achievement INTEGER NOT NULL REFERENCES achievements(id) ON DELETE CASCADE,
        user INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
        game INTEGER NOT NULL,
        granted INTEGER NOT NULL,
        PRIMARY KEY (achievement, user)
      );

      -- One shared post per player and match.
      CREATE TABLE shared_results (
        match INTEGER NOT NULL,
        user INTEGER NOT NULL,
        post INTEGER NOT NULL,
        PRIMARY KEY (match, user)
      );

      CREATE TABLE toveo_runs (
        token_hash TEXT PRIMARY KEY,
        user INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
        started INTEGER NOT NULL,
        expires INTEGER NOT NULL,
        used INTEGER NOT NULL DEFAULT 0
      );
    `,
  },
  {
    version: 7,
    name: 'post edit history',
    sql: `
      -- Earlier bodies of an edited post, oldest first: [{"body": text, "editedAt": ms}].
      ALTER TABLE posts ADD COLUMN edit_history TEXT NOT NULL DEFAULT '[]';
    `,
  },
  {
    version: 8,
    name: 'upload addresses and post drafts',
    // Older platforms made these tables on first use: keep what such a database holds.
    sql: `
      CREATE TABLE IF NOT EXISTS upload_addresses (
        file INTEGER PRIMARY KEY REFERENCES files(id) ON DELETE CASCADE,
        token_hash TEXT NOT NULL UNIQUE,
        kind TEXT NOT NULL,
        expires INTEGER NOT NULL,
        -- open: nothing stored yet; busy: a request is storing bytes; spent: the upload is complete
        state TEXT NOT NULL DEFAULT 'open',
        declared_size INTEGER,
        received INTEGER NOT NULL DEFAULT 0,
        error TEXT
      );
      CREATE TABLE IF NOT EXISTS post_drafts (
        id INTEGER PRIMARY KEY,
        author INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
        body TEXT,
        group_id INTEGER,
        reply_to INTEGER,
        echoing INTEGER,
        attachments TEXT NOT NULL DEFAULT '[]',
        created INTEGER NOT NULL,
        expires INTEGER NOT NULL,
        published INTEGER
      );
    `,
  },
  {
    version: 9,
    name: 'PNGTuber avatars',
    sql: `
      CREATE TABLE pngtuber_avatars (
        id INTEGER PRIMARY KEY,
        creator INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
        name TEXT NOT NULL,
        mouth_closed TEXT NOT NULL,
        mouth_slight TEXT,
        mouth_open TEXT,
        mouth_wide TEXT,
        settings TEXT,
        active INTEGER NOT NULL DEFAULT 0,
        created INTEGER NOT NULL,
        updated INTEGER
      );
      CREATE INDEX pngtuber_avatars_by_creator ON pngtuber_avatars (creator, created, id);
      -- At most one active avatar per user, whatever the operations get wrong.
      CREATE UNIQUE INDEX pngtuber_avatars_one_active ON pngtuber_avatars (creator) WHERE active = 1;
    `,
  },
];

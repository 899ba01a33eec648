// Payloads shaped like real replies: ids are 64-bit big integers, times are dates,
// texts are a mix of short names and longer bodies with some non-ASCII.
let seed = 42;
const random = () => {
  seed = (Math.imul(seed, 1103515245) + 12345) & 0x7fffffff;
  return seed / 0x80000000;
};
const id = () => 1_200_000_000_000_000_000n + BigInt(Math.floor(random() * 1e12));
const pick = <T,>(list: readonly T[]) => list[Math.floor(random() * list.length)];
const words = ['quadrex', 'tonight', 'anyone', 'up', 'for', 'a', 'match', 'gg', 'wp', 'das', 'war', 'knapp', 'très', 'bien', '🎮', 'ранг', 'next', 'season', 'patch', 'notes'];
const sentence = (count: number) => Array.from({ length: count }, () => pick(words)).join(' ');
const when = () => new Date(1_760_000_000_000 + Math.floor(random() * 1e10));

function user(userId: bigint) {
  return {
    id: userId,
    type: 'user',
    username: `player_${Number(userId % 100000n)}`,
    slug: `player_${Number(userId % 100000n)}`,
    name: sentence(2),
    bio: sentence(12),
    profilePicture: 'a1b2c3d4-0000-4000-8000-0123456789ab',
    chatColor: 'ff8800',
    nameColor: '22aaee',
    points: BigInt(Math.floor(random() * 100000)),
    postCount: BigInt(Math.floor(random() * 500)),
    prestigeLevel: 1,
    groupLimit: 10,
    live: false,
    staff: false,
    verified: random() < 0.1,
    favoriteBadges: [id(), id()],
    joined: when(),
    lastSuper: when(),
    created: when(),
  };
}

export function hotFeedReply() {
  const userIds = Array.from({ length: 120 }, id);
  const posts = Array.from({ length: 200 }, () => ({
    id: id(),
    author: pick(userIds),
    title: random() < 0.3 ? sentence(5) : undefined,
    body: `<p>${sentence(30)}</p>`,
    bodyType: 'markdown',
    group: random() < 0.5 ? id() : null,
    replyTo: null,
    attachments: random() < 0.4 ? [id(), id()] : [],
    likes: Math.floor(random() * 300),
    loves: Math.floor(random() * 50),
    echoes: Math.floor(random() * 20),
    replies: Math.floor(random() * 40),
    views: Math.floor(random() * 5000),
    score: Math.floor(random() * 900) - 50,
    publish: when(),
    thread: [],
    hashtags: [id()],
    shortcode: 'Ab3dE9xYz',
    created: when(),
    updated: when(),
  }));
  const files = posts.flatMap((post) =>
    post.attachments.map((fileId) => ({
      id: fileId,
      owner: post.author,
      type: 'image',
      mime: 'image/webp',
      size: Math.floor(random() * 4_000_000),
      width: 1280,
      height: 720,
      cloudflareId: 'f0e1d2c3-0000-4000-8000-0123456789ab',
      created: when(),
    })),
  );
  const reactions = Object.fromEntries(
    posts.map((post) => [
      String(post.id),
      Array.from({ length: Math.floor(random() * 6) }, () => ({
        userId: pick(userIds),
        postId: post.id,
        type: pick(['👍', '💖', '👏', '🔥']),
        created: when(),
      })),
    ]),
  );
  return {
    posts,
    users: userIds.map(user),
    files,
    badges: Array.from({ length: 20 }, () => ({ id: id(), name: sentence(2), icon: 'trophy', created: when() })),
    reactions,
    followers: userIds.slice(0, 40),
    threads: posts.map((post) => ({ focus: post.id })),
  };
}

export function chatPage() {
  const chatId = id();
  const members = Array.from({ length: 6 }, id);
  return {
    messages: Array.from({ length: 50 }, () => ({
      id: id(),
      chat: chatId,
      author: pick(members),
      content: sentence(Math.floor(random() * 25) + 1),
      type: 'text',
      replyTo: random() < 0.2 ? id() : null,
      attachments: [],
      reactions: random() < 0.3 ? [{ type: '👍', users: [pick(members)] }] : [],
      edited: false,
      created: when(),
      updated: when(),
    })),
    users: members.map(user),
  };
}

import type { Row } from './db/database.ts';

/** Row → wire record helpers. Rows hold big integers; counts and flags become numbers and booleans. */
export type WireRecord = Record<string, unknown>;

const date = (v: unknown): Date | undefined => (v === null || v === undefined ? undefined : new Date(Number(v)));
const num = (v: unknown): number | undefined => (v === null || v === undefined ? undefined : Number(v));
const bool = (v: unknown): boolean => Boolean(Number(v ?? 0));
const text = (v: unknown): string | undefined => (v === null || v === undefined ? undefined : String(v));
const id = (v: unknown): bigint | undefined => (v === null || v === undefined ? undefined : BigInt(v as bigint));

/** Drops absent members so they are left out of the encoding rather than sent as undefined. */
export function compact<T extends WireRecord>(record: T): T {
  for (const key of Object.keys(record)) if (record[key] === undefined) delete record[key];
  return record;
}

function bigintList(json: unknown): bigint[] {
  return (JSON.parse(String(json ?? '[]')) as (string | number)[]).map((v) => BigInt(v));
}

export function userRecord(r: Row): WireRecord {
  return compact({
    id: id(r.id),
    type: text(r.type),
    username: text(r.username),
    slug: text(r.slug),
    name: text(r.name),
    bio: text(r.bio),
    profilePicture: text(r.profile_picture),
    nameColor: text(r.name_color),
    nameColor2: text(r.name_color2),
    nameGradientDirection: text(r.name_gradient_direction),
    nameEffect: text(r.name_effect),
    chatBubbleStyle: text(r.chat_bubble_style),
    status: text(r.status),
    pronouns: text(r.pronouns),
    points: id(r.points),
    postCount: id(r.post_count),
    groupLimit: num(r.group_limit),
    live: bool(r.live),
    staff: bool(r.staff),
    verified: bool(r.verified),
    favoriteBadges: bigintList(r.favorite_badges),
    joined: date(r.joined),
    lastSuper: date(r.last_super),
    lastLogin: date(r.last_login),
    created: date(r.created),
    updated: date(r.updated),
  });
}

export function badgeRecord(r: Row): WireRecord {
  return compact({ id: id(r.id), name: text(r.name), icon: text(r.icon), description: text(r.description), created: date(r.created) });
}

export function groupRecord(r: Row): WireRecord {
  return compact({
    id: id(r.id),
    slug: text(r.slug),
    lowerSlug: text(r.lower_slug),
    name: text(r.name),
    creator: id(r.creator),
    owner: id(r.owner),
    private: bool(r.private),
    icon: text(r.icon),
    background: text(r.background),
    members: id(r.members ?? 0n),
    created: date(r.created),
    updated: date(r.updated),
    deleted: date(r.deleted),
  });
}

export function membershipRecord(r: Row): WireRecord {
  return compact({
    group: id(r.group_id),
    user: id(r.user),
    permissions: JSON.parse(String(r.permissions ?? '[]')) as string[],
    created: date(r.created),
    updated: date(r.updated),
  });
}

export function gameRecord(r: Row): WireRecord {
  return compact({
    id: id(r.id),
    slug: text(r.slug),
    title: text(r.title),
    description: text(r.description),
    thumbnail: text(r.thumbnail),
    status: text(r.status),
    nsfw: false,
    public: bool(r.public),
    created: date(r.created),
  });
}

export function chatRecord(r: Row): WireRecord {
  return compact({
    id: id(r.id),
    type: text(r.type),
    name: text(r.name) ?? '',
    creator: id(r.creator),
    groupId: id(r.group_id),
    created: date(r.created),
    updated: date(r.updated),
    lastMessageAt: date(r.last_message_at),
    lastMessagePreview: text(r.last_message_preview),
    deleted: date(r.deleted),
  });
}

export function chatMemberRecord(r: Row): WireRecord {
  return compact({
    chat: id(r.chat),
    user: id(r.user),
    joined: date(r.joined),
    lastReadAt: date(r.last_read_at),
    lastReadMessageId: id(r.last_read_message_id),
    muted: r.muted === null || r.muted === undefined ? undefined : bool(r.muted),
    left: date(r.left),
  });
}

export function messageRecord(r: Row): WireRecord {
  return compact({
    id: id(r.id),
    chat: id(r.chat),
    author: id(r.author),
    content: text(r.content),
    messageType: text(r.message_type),
    metadata: JSON.parse(String(r.metadata ?? '{}')) as WireRecord,
    attachments: bigintList(r.attachments),
    replyTo: id(r.reply_to),
    threadOnly: bool(r.thread_only),
    threadReplyCount: num(r.thread_reply_count) ?? 0,
    lastThreadReplyAt: date(r.last_thread_reply_at),
    created: date(r.created),
    updated: date(r.updated),
    deleted: date(r.deleted),
  });
}

export function notificationRecord(r: Row): WireRecord {
  return compact({
    id: id(r.id),
    user: id(r.user),
    title: text(r.title),
    subtitle: text(r.subtitle),
    body: text(r.body),
    icon: text(r.icon),
    href: text(r.href),
    category: text(r.category),
    posted: date(r.posted),
    read: date(r.read),
    points: num(r.points),
    vidirazi: num(r.vidirazi),
    autotheme: r.autotheme === null || r.autotheme === undefined ? undefined : bool(r.autotheme),
  });
}

/** Server-made preview: the text without markup, on one line, at most 100 characters. */
export function previewOf(content: string): string {
  return content
    .replace(/<[^>]*>/g, ' ')
    .replace(/&nbsp;/g, ' ')
    .replace(/&lt;/g, '<')
    .replace(/&gt;/g, '>')
    .replace(/&amp;/g, '&')
    .replace(/\s+/g, ' ')
    .trim()
    .slice(0, 100);
}

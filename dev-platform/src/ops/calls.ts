import type { IncomingMessage, ServerResponse } from 'node:http';
import { AccessToken, RoomServiceClient, WebhookReceiver, type WebhookEvent } from 'livekit-server-sdk';
import { ApiFailure, badRequest, forbidden, notFound } from '../failure.ts';
import type { CallEvent, CallEventType } from '../hub.ts';
import { readBody, sendText } from '../http-util.ts';
import type { Platform } from '../platform.ts';
import { compact, type WireRecord } from '../records.ts';
import type { Registry } from '../registry.ts';
import { activeAvatar } from './avatars.ts';
import { requireUser } from './common.ts';
import { isGroupMember } from './groups.ts';
import { accessibleChat, audience } from './messaging.ts';

type CallType = 'chat' | 'group';

interface CallState {
  id: bigint;
  roomName: string;
  callType: CallType;
  referenceId: bigint;
  startedAt: number;
  endedAt?: number;
  createdBy: bigint;
  /** Users in the room, in the order they joined, as the media server reports them. */
  participants: bigint[];
  /** The media server's participant id of each user's current connection, when it told us. */
  connections: Map<bigint, string>;
}

interface LiveKitLink {
  url: string;
  rooms: RoomServiceClient;
  webhooks: WebhookReceiver;
  apiKey: string;
  apiSecret: string;
}

/**
 * Calls of one platform. They live in memory: a call is only as real as its room on the media
 * server, which does not outlive the development session either.
 */
class CallBook {
  readonly calls = new Map<bigint, CallState>();

  active(callType: CallType, referenceId: bigint): CallState | undefined {
    for (const call of this.calls.values()) {
      if (call.endedAt === undefined && call.callType === callType && call.referenceId === referenceId) return call;
    }
    return undefined;
  }

  byRoom(roomName: string): CallState | undefined {
    for (const call of this.calls.values()) if (call.roomName === roomName) return call;
    return undefined;
  }
}

const books = new WeakMap<Platform, CallBook>();
const links = new WeakMap<Platform, LiveKitLink>();

function book(platform: Platform): CallBook {
  let b = books.get(platform);
  if (!b) books.set(platform, (b = new CallBook()));
  return b;
}

/** The media server this platform hands out tokens for; 503 when none is configured. */
function liveKit(platform: Platform): LiveKitLink {
  const settings = platform.config.liveKit;
  if (!settings) {
    throw new ApiFailure(503, 'Calls are unavailable: the platform has no media server (set LIVEKIT_URL, LIVEKIT_API_KEY and LIVEKIT_API_SECRET)');
  }
  let link = links.get(platform);
  if (!link) {
    link = {
      url: settings.url,
      rooms: new RoomServiceClient(settings.url, settings.apiKey, settings.apiSecret),
      webhooks: new WebhookReceiver(settings.apiKey, settings.apiSecret),
      apiKey: settings.apiKey,
      apiSecret: settings.apiSecret,
    };
    links.set(platform, link);
  }
  return link;
}

function callTypeOf(value: unknown): CallType {
  if (value === 'chat' || value === 'group') return value;
  throw badRequest('callType must be "chat" or "group"');
}

/** Checks that `user` may take part in calls of the object, and returns its title for the call view. */
function admit(platform: Platform, callType: CallType, referenceId: bigint, user: bigint): string {
  if (callType === 'group') {
    const group = platform.db.get<{ name: string; private: number }>('SELECT name, private FROM groups WHERE id = ? AND deleted IS NULL', referenceId);
    if (!group) throw notFound('Group not found');
    if (!isGroupMember(platform, referenceId, user)) throw forbidden('You are not a member of this group');
    return group.name;
  }
  const chat = accessibleChat(platform, referenceId, user);
  if (chat.type !== 'dm') return String(chat.name || 'Call');
  const other = platform.db.get<{ name: string | null; username: string }>(
    'SELECT u.name, u.username FROM chat_members m JOIN users u ON u.id = m.user WHERE m.chat = ? AND m.user != ? ORDER BY m.joined LIMIT 1',
    referenceId, user,
  );
  return other?.name || other?.username || 'Call';
}

/** Everyone who hears about calls of the object. */
function listeners(platform: Platform, call: CallState): bigint[] {
  if (call.callType === 'group') {
    return platform.db.all<{ user: bigint }>('SELECT user FROM group_memberships WHERE group_id = ?', call.referenceId).map((r) => r.user);
  }
  const chat = platform.db.get('SELECT * FROM chats WHERE id = ?', call.referenceId);
  return chat ? audience(platform, chat) : [];
}

function announce(platform: Platform, call: CallState, type: CallEventType, userId: bigint, withRemaining = false): void {
  const event: CallEvent = compact({
    type,
    callId: call.id,
    userId,
    referenceId: call.referenceId,
    callType: call.callType,
    remainingParticipants: withRemaining ? [...call.participants] : undefined,
  });
  platform.hub.publish(listeners(platform, call), { kind: 'call', event });
}

function callRecord(call: CallState): WireRecord {
  return compact({
    id: call.id,
    roomName: call.roomName,
    callType: call.callType,
    referenceId: call.referenceId,
    startedAt: new Date(call.startedAt),
    endedAt: call.endedAt === undefined ? undefined : new Date(call.endedAt),
    maxParticipants: 0,
    createdBy: call.createdBy,
  });
}

function callById(platform: Platform, value: unknown): CallState {
  const call = typeof value === 'bigint' ? book(platform).calls.get(value) : undefined;
  if (!call) throw notFound('Call not found');
  return call;
}

function isModerator(platform: Platform, user: bigint): boolean {
  return platform.db.get("SELECT 1 AS x FROM user_roles WHERE user = ? AND role IN ('moderator', 'admin')", user) !== undefined;
}

/** Marks the call ended and tells its audience; the room itself is closed by the caller, if still open. */
function finish(platform: Platform, call: CallState, by: bigint): void {
  if (call.endedAt !== undefined) return;
  call.endedAt = platform.clock.now();
  call.participants = [];
  announce(platform, call, 'call_ended', by);
}

async function closeRoom(platform: Platform, call: CallState): Promise<void> {
  try {
    await liveKit(platform).rooms.deleteRoom(call.roomName);
  } catch (err) {
    // A room that already closed itself is what we wanted; anything else is worth a line.
    if ((err as { status?: number }).status !== 404) console.error(`could not close room ${call.roomName}:`, err);
  }
}

function join(platform: Platform, call: CallState, user: bigint, connection?: string): void {
  if (call.endedAt !== undefined) return;
  if (connection) call.connections.set(user, connection);
  if (call.participants.includes(user)) return;
  call.participants.push(user);
  announce(platform, call, 'participant_joined', user);
}

/**
 * `connection` is the participant id the server reports leaving. A user who joins again (another
 * device, a reload) replaces the old connection, and the old one's "left" may come after the new
 * one's "joined": it must not take the user out of the call.
 */
function leave(platform: Platform, call: CallState, user: bigint, connection?: string): boolean {
  if (!call.participants.includes(user)) return false;
  const current = call.connections.get(user);
  if (connection && current && connection !== current) return false;
  call.connections.delete(user);
  call.participants = call.participants.filter((p) => p !== user);
  announce(platform, call, 'participant_left', user, true);
  return true;
}

/** Media-server identities are user ids in decimal; anything else is not one of ours. */
function userOfIdentity(identity: string | undefined): bigint | undefined {
  return identity && /^\d{1,20}$/.test(identity) ? BigInt(identity) : undefined;
}

function applyWebhook(platform: Platform, event: WebhookEvent): void {
  const call = event.room?.name ? book(platform).byRoom(event.room.name) : undefined;
  if (!call || call.endedAt !== undefined) return;
  const user = userOfIdentity(event.participant?.identity);
  switch (event.event) {
    case 'participant_joined':
      if (user !== undefined) join(platform, call, user, event.participant?.sid);
      break;
    case 'participant_left':
    case 'participant_connection_aborted':
      if (user !== undefined) leave(platform, call, user, event.participant?.sid);
      break;
    case 'room_finished':
      // The server closed an empty room: the call is over.
      finish(platform, call, call.createdBy);
      break;
  }
}

/**
 * POST /livekit/webhook: room and participant events from the media server. Only events signed
 * with our API secret (and carrying the body's hash) count; anyone on the machine can post here.
 */
export async function handleCallWebhook(platform: Platform, req: IncomingMessage, res: ServerResponse): Promise<void> {
  const link = liveKit(platform);
  const body = (await readBody(req, 64 << 10)).toString('utf8');
  let event: WebhookEvent;
  try {
    event = await link.webhooks.receive(body, req.headers.authorization);
  } catch (err) {
    throw new ApiFailure(401, `Webhook refused: ${(err as Error).message}`);
  }
  applyWebhook(platform, event);
  sendText(res, 200, 'ok');
}

/** The catalogue's own call-event stream names the events without the "call_" prefix. */
const STREAM_EVENT_TYPES: Record<CallEventType, string> = {
  call_started: 'started',
  participant_joined: 'participant_joined',
  participant_left: 'participant_left',
  call_ended: 'ended',
};

export function register(r: Registry): void {
  r.stream('listenForCallEvents', (_req, caller, send, platform) => {
    const stop = platform.hub.listen(requireUser(caller), (event) => {
      if (event.kind === 'call') send({ ...event.event, type: STREAM_EVENT_TYPES[event.event.type] });
    });
    return { close: stop };
  });

  r.operation('startCall', async (req: { callType: string; referenceId: bigint }, caller, platform) => {
    const me = requireUser(caller);
    const callType = callTypeOf(req.callType);
    admit(platform, callType, req.referenceId, me);
    const link = liveKit(platform);
    const running = book(platform).active(callType, req.referenceId);
    if (running) return callRecord(running);
    const now = platform.clock.now();
    const id = platform.ids.next(now);
    const call: CallState = { id, roomName: `${callType}-${req.referenceId}-${id}`, callType, referenceId: req.referenceId, startedAt: now, createdBy: me, participants: [], connections: new Map() };
    // The room exists before anyone joins, so a call that nobody answers closes on the server's timeout.
    try {
      await link.rooms.createRoom({ name: call.roomName });
    } catch (err) {
      platform.log(`[calls] could not create room ${call.roomName}: ${(err as Error).message}`);
      throw new ApiFailure(502, 'The media server did not answer');
    }
    // Another start for the same object may have won while the room was made.
    const raced = book(platform).active(callType, req.referenceId);
    if (raced) return callRecord(raced);
    book(platform).calls.set(id, call);
    announce(platform, call, 'call_started', me);
    return callRecord(call);
  });

  r.operation('getCallToken', async (req: { callType: string; referenceId: bigint }, caller, platform) => {
    const me = requireUser(caller);
    const callType = callTypeOf(req.callType);
    const displayName = admit(platform, callType, req.referenceId, me);
    const link = liveKit(platform);
    const call = book(platform).active(callType, req.referenceId);
    if (!call) throw notFound('No call is running here');
    const user = platform.db.get<{ name: string | null; username: string }>('SELECT name, username FROM users WHERE id = ?', me);
    const token = new AccessToken(link.apiKey, link.apiSecret, {
      identity: String(me),
      name: user?.name || user?.username || String(me),
      // The active avatar stands in for the camera; ids go as decimal text (JSON has no 64-bit integers).
      metadata: JSON.stringify({ pngtuber: activeAvatar(platform, me) }, (_key, value: unknown) => (typeof value === 'bigint' ? String(value) : value)),
      ttl: platform.config.callTokenTtlSeconds,
    });
    token.addGrant({ roomJoin: true, room: call.roomName, canPublish: true, canSubscribe: true, canPublishData: true });
    return { token: await token.toJwt(), url: link.url, roomName: call.roomName, displayName };
  });

  r.operation('listActiveCalls', (req: { callType: string; referenceIds: bigint[] }, caller, platform) => {
    const me = requireUser(caller);
    const callType = callTypeOf(req.callType);
    if (req.referenceIds.length > 100) throw badRequest('At most 100 referenceIds');
    const calls: CallState[] = [];
    for (const referenceId of new Set(req.referenceIds)) {
      const call = book(platform).active(callType, referenceId);
      if (!call) continue;
      // Objects the caller cannot see are left out, not refused: the list is a filter.
      try {
        admit(platform, callType, referenceId, me);
      } catch (err) {
        if (err instanceof ApiFailure) continue;
        throw err;
      }
      calls.push(call);
    }
    return {
      calls: calls.map(callRecord),
      participants: calls.flatMap((c) => c.participants.map((userId) => ({ callId: c.id, userId }))),
    };
  });

  r.operation('leaveCall', async (req: { callId: bigint }, caller, platform) => {
    const me = requireUser(caller);
    const call = callById(platform, req.callId);
    admit(platform, call.callType, call.referenceId, me);
    if (call.endedAt !== undefined) return { ended: true, remainingParticipants: [] };
    leave(platform, call, me);
    const link = liveKit(platform);
    try {
      await link.rooms.removeParticipant(call.roomName, String(me));
    } catch {
      // Not (or no longer) in the room: leaving is done either way.
    }
    if (call.participants.length > 0) return { ended: false, remainingParticipants: [...call.participants] };
    finish(platform, call, me);
    await closeRoom(platform, call);
    return { ended: true, remainingParticipants: [] };
  });

  r.operation('endCall', async (req: { callId: bigint }, caller, platform) => {
    const me = requireUser(caller);
    const call = callById(platform, req.callId);
    admit(platform, call.callType, call.referenceId, me);
    if (call.createdBy !== me && !isModerator(platform, me)) throw forbidden('Only the caller who started the call can end it');
    liveKit(platform);
    if (call.endedAt === undefined) {
      finish(platform, call, me);
      await closeRoom(platform, call);
    }
    return callRecord(call);
  });
}

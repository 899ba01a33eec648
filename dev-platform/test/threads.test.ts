import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { RunningPlatform } from '../src/app.ts';
import { DOWNLOAD_TTL_MS, MAX_CLIP_BYTES } from '../src/ops/clips.ts';
import { openStream, post, sessionFor, start, type StreamClient } from './helpers.ts';

let p: RunningPlatform;
let ann: string;
let bob: string;
let cleo: string;
let annBob: bigint;
const open: StreamClient[] = [];

const call = (path: string, body: unknown, session: string) => post(p.url, path, body, session);

async function ok(path: string, body: unknown, session: string): Promise<any> {
  const reply = await call(path, body, session);
  expect(reply.status, `${path}: ${reply.text}`).toBe(200);
  return reply.value;
}

async function stream(path: string, session: string, request?: unknown): Promise<StreamClient> {
  const s = await openStream(p.url, path, session, request);
  open.push(s);
  await s.next((m) => m.authenticated === true);
  return s;
}

beforeAll(async () => {
  p = await start();
  ann = sessionFor(p, 'ann');
  bob = sessionFor(p, 'bob');
  cleo = sessionFor(p, 'cleo');
  const chats = await ok('/list-chats', {}, ann);
  annBob = chats.chats.find((c: any) => c.chat.type === 'dm' && c.users.some((u: any) => u.username === 'bob')).chat.id;
});
afterAll(async () => {
  for (const c of open) c.close();
  await p.close();
});

describe('reactions', () => {
  it('keeps one reaction per person, reports changes live and lists them with the history', async () => {
    const live = await stream('/listen-for-chat-messages', ann);
    const message = await ok('/send-chat-message', { chat: annBob, content: 'react to me' }, ann);
    const react = (session: string, type: string) => ok('/react-to-chat-message', { messageId: message.id, type }, session);

    await react(bob, '👍');
    await live.next((e) => e.type === 'reaction' && e.messageId === message.id && e.reactionType === '👍');
    await react(bob, '❤️'); // replaces bob's 👍
    await react(ann, '👍');
    await ok('/remove-message-reaction', { messageId: message.id }, ann);
    await live.next((e) => e.type === 'reaction' && e.messageId === message.id && e.reactionType === undefined);

    const history = await ok('/list-chat-messages', { chat: annBob, limit: 5 }, bob);
    expect(history.reactionCounts.find((r: any) => r.messageId === message.id).counts).toEqual({ '❤️': 1 });
    expect(history.myReactions).toContainEqual({ messageId: message.id, type: '❤️' });

    for (const [session, type, status] of [
      [bob, 'hello', 400],
      [bob, '👍👍', 400],
      [cleo, '👍', 403],
    ] as const) {
      expect((await call('/react-to-chat-message', { messageId: message.id, type }, session)).status).toBe(status);
    }
  });
});

describe('threads', () => {
  it('lists replies oldest first and streams new, edited and deleted replies to the thread only', async () => {
    const parent = await ok('/send-chat-message', { chat: annBob, content: 'thread parent' }, ann);
    const thread = await stream('/listen-for-thread-replies', ann, { messageId: parent.id });
    const first = await ok('/send-chat-message', { chat: annBob, content: 'one', replyTo: parent.id, threadOnly: true }, bob);
    await ok('/send-chat-message', { chat: annBob, content: 'elsewhere' }, bob);
    await ok('/send-chat-message', { chat: annBob, content: 'two', replyTo: parent.id, threadOnly: true }, ann);
    await thread.next((e) => e.type === 'new' && e.message?.content === 'two');
    await ok('/edit-chat-message', { messageId: first.id, content: 'one!' }, bob);
    await thread.next((e) => e.type === 'edit' && e.message?.content === 'one!');
    expect(thread.messages.some((e) => e.message?.content === 'elsewhere')).toBe(false);

    const page = await ok('/get-thread-replies', { messageId: parent.id, limit: 50 }, bob);
    expect(page.parentMessage).toMatchObject({ id: parent.id, threadReplyCount: 2 });
    expect(page.replies.map((m: any) => m.content)).toEqual(['one!', 'two']);
    // Thread-only replies stay out of the main history.
    const history = await ok('/list-chat-messages', { chat: annBob, limit: 3 }, ann);
    expect(history.messages.map((m: any) => m.content)).not.toContain('two');

    await ok('/delete-chat-message', first.id, bob);
    await thread.next((e) => e.type === 'delete' && e.messageId === first.id);
    expect((await call('/get-thread-replies', { messageId: parent.id }, cleo)).status).toBe(403);
  });
});

describe('polls', () => {
  it('counts votes once per person, answers 409 to a second vote and sends tallies live', async () => {
    const live = await stream('/listen-for-chat-messages', ann);
    const single = await ok('/send-chat-poll', { chat: annBob, question: 'Tea or coffee?', options: ['Tea', 'Coffee'] }, ann);
    expect(single).toMatchObject({ messageType: 'poll', metadata: { question: 'Tea or coffee?', totalVotes: 0 } });

    const vote = await ok('/vote-chat-poll', { messageId: single.id, optionIds: [2] }, bob);
    expect(vote).toMatchObject({ success: true, totalVotes: 1, options: [{ id: 1, votes: 0 }, { id: 2, votes: 1 }] });
    await live.next((e) => e.type === 'edit' && e.message?.id === single.id && e.message.metadata.totalVotes === 1);
    expect((await call('/vote-chat-poll', { messageId: single.id, optionIds: [1] }, bob)).status).toBe(409);
    expect(await ok('/get-chat-poll', { messageId: single.id }, bob)).toMatchObject({ myVote: [2], hasVoted: true, isExpired: false });
    expect(await ok('/get-chat-poll', { messageId: single.id }, ann)).toMatchObject({ myVote: [], hasVoted: false });

    for (const [body, status] of [
      [{ messageId: single.id, optionIds: [1, 2] }, 400], // one choice only
      [{ messageId: single.id, optionIds: [9] }, 400],
      [{ messageId: single.id, optionIds: [] }, 400],
    ] as const) {
      expect((await call('/vote-chat-poll', body, ann)).status).toBe(status);
    }
    for (const body of [
      { chat: annBob, question: 'Same?', options: ['a', 'A'] },
      { chat: annBob, question: 'One?', options: ['a'] },
      { chat: annBob, question: 'Soon?', options: ['a', 'b'], expiresIn: 10 },
    ]) {
      expect((await call('/send-chat-poll', body, ann)).status).toBe(400);
    }

    const multi = await ok('/send-chat-poll', { chat: annBob, question: 'Which?', options: ['x', 'y', 'z'], multipleChoice: true, expiresIn: 300 }, ann);
    expect(await ok('/vote-chat-poll', { messageId: multi.id, optionIds: [1, 3] }, ann)).toMatchObject({ totalVotes: 1 });
    p.platform.clock.advance(301_000);
    try {
      expect(await ok('/get-chat-poll', { messageId: multi.id }, bob)).toMatchObject({ isExpired: true });
      expect((await call('/vote-chat-poll', { messageId: multi.id, optionIds: [2] }, bob)).status).toBe(400);
    } finally {
      p.platform.clock.advance(-301_000);
    }
  });
});

describe('recorded clips', () => {
  const clip = new Uint8Array(2048).fill(7);

  async function authorise(session = ann, mimeType = 'audio/webm', mediaType = 'audio') {
    return ok('/authorize-media-upload', { mediaType, mimeType, fileName: 'voice-1.webm' }, session);
  }
  const put = (url: string, body: Uint8Array, type = 'audio/webm') => fetch(url, { method: 'PUT', headers: { 'Content-Type': type }, body });

  it('takes exactly one PUT of the authorised type and size, then sends and serves the clip to the chat', async () => {
    const { id, url } = await authorise();
    expect(url).toMatch(/\/clips\/\d+\?expires=\d+&signature=/);

    const tampered = url.replace(/signature=[^&]+/, 'signature=AAAA');
    for (const [address, body, type, status] of [
      [tampered, clip, 'audio/webm', 403],
      [url, clip, 'video/webm', 403],
      [url, new Uint8Array(0), 'audio/webm', 400],
      [url, new Uint8Array(MAX_CLIP_BYTES.audio + 1), 'audio/webm', 413],
    ] as const) {
      expect((await put(address, body, type)).status, `${type} ${body.length}`).toBe(status);
    }
    // Nothing is stored before a good upload.
    expect((await call('/confirm-media-upload', id, ann)).status).toBe(400);
    expect((await put(url, clip)).status).toBe(200);
    expect((await put(url, clip)).status).toBe(403);
    expect(await ok('/confirm-media-upload', id, ann)).toBe(true);
    expect((await call('/confirm-media-upload', id, bob)).status).toBe(404);

    const waveform = Array.from({ length: 60 }, (_, i) => i / 59 + 0.004);
    const sent = await ok('/send-voice-message', { chat: annBob, fileId: id, mediaType: 'audio', duration: 3, waveform: waveform.slice(0, 50) }, ann);
    expect(sent).toMatchObject({ messageType: 'voiceMessage', attachments: [id], metadata: { mediaType: 'audio', duration: 3, isVoicemail: false } });
    expect(sent.metadata.waveform.slice(0, 3)).toEqual([0, 0.02, 0.04]);
    expect((await call('/send-voice-message', { chat: annBob, fileId: id, mediaType: 'audio', duration: 3 }, ann)).status).toBe(400);

    const download = await ok('/get-media-download-url', id, bob);
    const got = await fetch(download.url);
    expect(got.status).toBe(200);
    expect(got.headers.get('content-type')).toBe('audio/webm');
    expect(new Uint8Array(await got.arrayBuffer())).toEqual(clip);
    expect((await call('/get-media-download-url', id, cleo)).status).toBe(403);

    p.platform.clock.advance(DOWNLOAD_TTL_MS + 1000);
    try {
      expect((await fetch(download.url)).status).toBe(403);
    } finally {
      p.platform.clock.advance(-(DOWNLOAD_TTL_MS + 1000));
    }
  });

  it('refuses types that do not fit the kind of clip, and clips that are not the sender’s', async () => {
    for (const [mediaType, mimeType] of [['audio', 'video/webm'], ['video', 'audio/webm'], ['audio', 'audio/webm\r\nX: y'], ['audio', 'text/html']]) {
      expect((await call('/authorize-media-upload', { mediaType, mimeType, fileName: 'a.webm' }, ann)).status, mimeType).toBe(400);
    }
    const { id, url } = await authorise(bob, 'video/webm', 'hologram');
    await put(url, clip, 'video/webm');
    await ok('/confirm-media-upload', id, bob);
    expect((await call('/send-voice-message', { chat: annBob, fileId: id, mediaType: 'hologram', duration: 1 }, ann)).status).toBe(404);
    expect((await call('/send-voice-message', { chat: annBob, fileId: id, mediaType: 'video', duration: 1 }, bob)).status).toBe(400);
    // Not sent yet: only its recorder may fetch it.
    expect((await call('/get-media-download-url', id, ann)).status).toBe(404);
  });
});

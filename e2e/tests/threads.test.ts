// Reactions, threads, polls and voice clips on the real app, in one launch: ann talks with bob,
// who acts on the local platform through /dev/act. Recording uses WebKit's fake microphone.
// Screenshots in a light and a dark theme land in e2e/logs/threads-screens/.
import { mkdir } from 'node:fs/promises';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { chooseMenuItem, openMessageActions } from '../harness/chat.ts';
import { repoRoot, startEnvironment, type Desktop, type Environment } from '../harness/desktop.ts';
import { devAct, eventually, openStreams } from '../harness/observe.ts';
import { axeFindings, LOOK_THEMES, reloadInTheme, saveScreenshot } from '../harness/readability.ts';
import { click, signedInAs, signIn, until } from '../harness/signin.ts';

const SHOTS = join(repoRoot, 'e2e', 'logs', 'threads-screens');
const timeout = 120_000;

let env: Environment;
let app: Desktop;
let chatId: string;

const act = (body: Record<string, unknown>) => devAct(env.platformUrl, body) as Promise<any>;
const as = (user: string, op: string, args: unknown) => act({ as: user, op, args });
const history = async () => (await as('ann', 'listChatMessages', { chat: chatId, limit: 30 })) as { messages: any[]; reactionCounts: any[]; myReactions: any[] };
const chooseItem = (label: string) => chooseMenuItem(app, label);
const openActions = (text: string) => openMessageActions(app, text);

/** The row of the newest message whose text contains `text`. */
const rowOf = (text: string) => `(//article[contains(@class,"message")][.//div[contains(@class,"message-body")][contains(normalize-space(), "${text}")]])[last()]`;

beforeAll(async () => {
  await mkdir(SHOTS, { recursive: true });
  env = await startEnvironment('threads', { mockCapture: true });
  app = await env.launch();
  await signIn(app, env.platformUrl, 'ann@demo.test');
  expect(await signedInAs(app, 'ann')).toBe('@ann');
  await click(app, '//nav[contains(@class,"sidebar")]//button[.//*[normalize-space()="Messages"]]');
  await until(app, 'the chat list', () => document.querySelectorAll('.chat-row').length >= 5);
  const before = await openStreams(env.platformUrl, 'ann');
  await click(app, '//button[contains(@class,"chat-row")][.//*[normalize-space()="bob"]]');
  await until(app, 'the history', () => document.querySelectorAll('.message').length >= 10);
  // The chat's own streams (messages, typing) must be open before bob acts, or his events reach nobody.
  await eventually(() => openStreams(env.platformUrl, 'ann'), (n) => n >= before + 2);
  chatId = await app.evaluate(() => localStorage.getItem('currentPath')!.split('/').pop()!);
});
afterAll(async () => {
  await app?.quit();
  await env?.close();
});

describe('reactions, threads, polls and voice clips', () => {
  it('reacts from the hover strip, takes it back from the pill, and shows bob reacting live', { timeout }, async () => {
    const target = (await history()).messages.filter((m) => m.content === 'see you tonight?').at(-1);
    await app.browser.$(rowOf('see you tonight?')).moveTo();
    await click(app, `${rowOf('see you tonight?')}//button[@aria-label="React with 👍"]`);
    const counts = async () => (await history()).reactionCounts.find((r) => r.messageId === target.id)?.counts ?? {};
    expect(await eventually(counts, (c) => c['👍'] === 1)).toEqual({ '👍': 1 });
    await click(app, `${rowOf('see you tonight?')}//button[contains(@class,"pill")]`);
    expect(await eventually(counts, (c) => c['👍'] === undefined)).toEqual({});
    expect(await app.evaluate(() => document.querySelectorAll('.message .pill').length)).toBe(0);

    await as('bob', 'reactToChatMessage', { messageId: target.id, type: '❤️' });
    const pill = await until(app, 'bob’s reaction', () => document.querySelector('.message .pill')?.getAttribute('aria-label') ?? null);
    expect(pill).toBe('❤️ 1 reaction');
  });

  it('opens a thread from the menu, replies in it, and shows bob’s reply live', { timeout }, async () => {
    await openActions('see you tonight?');
    await chooseItem('Reply in thread');
    await until(app, 'the thread panel', () => document.querySelector('.thread-panel .parent')?.textContent?.includes('see you tonight?') ?? false);
    await until(app, 'the thread composer focused', () => document.activeElement?.closest('.thread-composer') !== null);
    await (await app.browser.$('.thread-panel .composer-editor')).addValue('count me in');
    await app.browser.keys(['Enter']);
    const parent = (await history()).messages.filter((m) => m.content === 'see you tonight?').at(-1);
    const replies = async () => (await as('ann', 'getThreadReplies', { messageId: parent.id })).replies.map((r: any) => r.content);
    expect((await eventually(replies, (r) => r.length === 1)).map((c: string) => c.replace(/<[^>]*>/g, ''))).toEqual(['count me in']);

    await as('bob', 'sendChatMessage', { chat: chatId, content: 'great, 8 pm', replyTo: parent.id, threadOnly: true });
    const texts = await until(app, 'bob’s thread reply', () => {
      const found = [...document.querySelectorAll('.thread-panel .reply')].map((r) => r.textContent ?? '');
      return found.length === 2 ? found : null;
    });
    expect(texts?.[1]).toContain('great, 8 pm');
    // Thread-only replies stay out of the main list and count on the parent.
    expect(await eventually(() => app.evaluate(() => [...document.querySelectorAll('.thread-count')].map((b) => b.textContent).at(-1)), (t) => t === '2 replies')).toBe('2 replies');
    expect(await app.evaluate(() => [...document.querySelectorAll('.message-body')].some((b) => b.textContent?.includes('great, 8 pm')))).toBe(false);
  });

  it('creates a poll, votes, and sees the tally move when bob votes', { timeout }, async () => {
    await click(app, 'button[aria-label="More"]');
    await chooseItem('Create poll');
    await (await app.browser.$('//div[@role="dialog"]//label[.//span[normalize-space()="Question"]]//input')).setValue('Board game night?');
    await (await app.browser.$('input[aria-label="Option 1"]')).setValue('Friday');
    await (await app.browser.$('input[aria-label="Option 2"]')).setValue('Saturday');
    await click(app, '//div[@role="dialog"]//button[normalize-space()="Send poll"]');
    await until(app, 'the poll', () => document.querySelector('.poll .question')?.textContent === 'Board game night?');

    await click(app, '(//div[contains(concat(" ",@class," ")," poll ")])[last()]//button[contains(normalize-space(),"Saturday")]');
    await click(app, '(//div[contains(concat(" ",@class," ")," poll ")])[last()]//button[normalize-space()="Vote"]');
    const foot = () => app.evaluate(() => [...document.querySelectorAll('.poll .foot')].at(-1)?.textContent?.trim() ?? '');
    expect(await eventually(foot, (t) => t.startsWith('1 vote'))).toMatch(/^1 vote/);

    const poll = (await history()).messages.filter((m) => m.messageType === 'poll').at(-1);
    await as('bob', 'voteChatPoll', { messageId: poll.id, optionIds: [1] });
    expect(await eventually(foot, (t) => t.startsWith('2 votes'))).toMatch(/^2 votes/);
    const shares = await app.evaluate(() => [...document.querySelectorAll('.poll')].at(-1)!.querySelectorAll('.percent').length);
    expect(shares).toBe(2);
  });

  it('records a 3-second voice clip from the fake microphone, sends it, and plays it back', { timeout }, async () => {
    await click(app, 'button[aria-label="Record voice message"]');
    const state = await until(app, 'the recording', () => {
      const recorder = document.querySelector('.voice-recorder');
      if (recorder?.querySelector('.error')) return recorder.textContent;
      return recorder?.querySelector('.live')?.textContent?.includes('0:03') ? 'recording' : null;
    });
    expect(state).toBe('recording');
    await click(app, 'button[aria-label="Stop recording and send"]');
    await until(app, 'the voice bubble', () => document.querySelector('.message .voice') !== null);
    const sent = (await history()).messages.filter((m) => m.messageType === 'voiceMessage').at(-1);
    expect(sent.metadata).toMatchObject({ mediaType: 'audio', duration: 3 });

    await click(app, '(//div[contains(concat(" ",@class," ")," voice ")])[last()]//button[@aria-label="Play"]');
    await until(app, 'the clip playing', () => [...document.querySelectorAll<HTMLAudioElement>('.message .voice audio')].at(-1)?.paused === false);
    // A recording is fragmented: the player knows its whole length once it has played through.
    const duration = await until(app, 'the clip’s end', () => {
      const audio = [...document.querySelectorAll<HTMLAudioElement>('.message .voice audio')].at(-1);
      return audio?.paused && audio.currentTime === 0 && Number.isFinite(audio.duration) ? audio.duration : null;
    });
    expect(duration).toBeGreaterThan(2.5);
    expect(duration).toBeLessThan(4.5);
  });

  it('reads well and passes axe in a light and a dark theme', { timeout }, async () => {
    for (const [theme, mode] of LOOK_THEMES) {
      await reloadInTheme(app, theme, mode);
      await until(app, 'the chat again', () => document.querySelectorAll('.message').length >= 10 && document.querySelector('.poll .foot') !== null);
      await openActions('see you tonight?');
      await chooseItem('Reply in thread');
      await until(app, 'the thread replies', () => document.querySelectorAll('.thread-panel .reply').length === 2);
      await app.evaluate(() => [...document.querySelectorAll('.poll')].at(-1)?.scrollIntoView({ block: 'center' }));
      await saveScreenshot(app, join(SHOTS, `threads-${mode}.png`));
      const findings = await axeFindings(app);
      expect(findings.filter((f) => f.impact === 'serious' || f.impact === 'critical'), JSON.stringify(findings, null, 1)).toEqual([]);
    }
  });
});

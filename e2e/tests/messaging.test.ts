// Chatting on the real app, in one launch: ann opens her chats and talks with bob, who acts on the
// local platform through /dev/act. Everything ann does by keyboard or pointer is checked on the
// platform too; sending while the platform is down leaves the message failed until Retry.
// Screenshots of the chat view in a light and a dark theme land in e2e/logs/messaging-screens/.
import { mkdir } from 'node:fs/promises';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { msgpackDecode, msgpackEncode } from '../../web-ui/foundation/msgpack.ts';
import { chooseMenuItem, openMessageActions } from '../harness/chat.ts';
import { repoRoot, startEnvironment, type Desktop, type Environment } from '../harness/desktop.ts';
import { devAct, eventually, openStreams } from '../harness/observe.ts';
import { axeFindings, LOOK_THEMES, reloadInTheme, saveScreenshot } from '../harness/readability.ts';
import { click, latestCode, signedInAs, signIn, until } from '../harness/signin.ts';

const SHOTS = join(repoRoot, 'e2e', 'logs', 'messaging-screens');
const timeout = 120_000;

let env: Environment;
let app: Desktop;
let chatId: string;

const act = (body: Record<string, unknown>) => devAct(env.platformUrl, body) as Promise<any>;
const asBob = (op: string, args: unknown) => act({ as: 'bob', op, args });
const press = (...keys: string[]) => app.browser.keys(keys);
const settled = () => app.evaluate(() => new Promise<boolean>((done) => requestAnimationFrame(() => requestAnimationFrame(() => done(true)))));

const FIELD = '.composer .composer-editor';
/** A message's text without the composer's markup. */
const plain = (content: string | undefined) => content?.replace(/<[^>]*>/g, '');

/** Types into the composer as a keyboard would, then presses Enter. */
async function sendByKeyboard(text: string) {
  await click(app, FIELD);
  await (await app.browser.$(FIELD)).addValue(text);
  await press('Enter');
}

/** Empties the composer as a keyboard would. */
async function clearComposer() {
  await click(app, FIELD);
  await press('Control', 'a');
  await press('Backspace');
}

/** The texts of the rows on screen, oldest first. */
const rowTexts = () => app.evaluate(() => [...document.querySelectorAll('.message .message-body')].map((b) => b.textContent?.trim() ?? ''));

/** Bob's newest messages in the chat, as the platform holds them. */
async function platformMessages(): Promise<any[]> {
  return (await asBob('listChatMessages', { chat: chatId, limit: 20 })).messages;
}

const openActions = (text: string) => openMessageActions(app, text);
const chooseItem = (label: string) => chooseMenuItem(app, label);

/** A session of a seeded user straight from the platform's sign-in operations. */
async function sessionOf(email: string): Promise<string> {
  const call = async (path: string, body: unknown) => {
    const res = await fetch(env.platformUrl + path, { method: 'POST', headers: { 'Content-Type': 'application/x-msgpack' }, body: msgpackEncode(body) });
    return msgpackDecode(new Uint8Array(await res.arrayBuffer())) as Record<string, string>;
  };
  const { token } = await call('/request-login-email', { email, captcha: 'dev' });
  return (await call('/attempt-otp', { email, token, code: await latestCode(env.platformUrl, email) })).sessionId;
}

beforeAll(async () => {
  await mkdir(SHOTS, { recursive: true });
  env = await startEnvironment('messaging', { restartablePlatform: true });
  app = await env.launch();
  await signIn(app, env.platformUrl, 'ann@demo.test');
  expect(await signedInAs(app, 'ann')).toBe('@ann');
});
afterAll(async () => {
  await app?.quit();
  await env?.close();
});

describe('the chat list and the chat view', () => {
  it('lists the seeded chats with names, pictures, previews and unread badges', { timeout }, async () => {
    await click(app, '//nav[contains(@class,"sidebar")]//button[.//*[normalize-space()="Messages"]]');
    const rows = (await until(app, 'the chat list', () => {
      const found = [...document.querySelectorAll('.chat-row')].map((row) => ({
        name: row.querySelector('.name')?.textContent,
        preview: row.querySelector('.preview')?.textContent,
        badge: row.querySelector('.badge')?.textContent ?? null,
        picture: row.querySelector('.avatar img')?.getAttribute('src') ?? null,
      }));
      return found.length >= 5 ? found : null;
    }))!;
    expect(rows[0]).toMatchObject({ name: 'bob', preview: 'see you tonight?', badge: '2' });
    expect(rows.find((r) => r.name === 'cleo')).toMatchObject({ badge: null });
    expect(rows.every((r) => r.picture?.includes('/img/'))).toBe(true);
    expect(await app.evaluate(() => document.querySelector('.chat-row.unread .name')?.textContent)).toBe('bob');
  });

  it('opens a chat, marks it read, and shows bob\'s new message live; bob\'s side sees it read', { timeout }, async () => {
    const streamsBefore = await openStreams(env.platformUrl, 'ann');
    await click(app, '//button[contains(@class,"chat-row")][.//*[normalize-space()="bob"]]');
    await until(app, 'the history', () => document.querySelectorAll('.message').length >= 10);
    // The chat's message and typing streams must be open before bob writes, or his message is not live.
    await eventually(() => openStreams(env.platformUrl, 'ann'), (n) => n >= streamsBefore + 2);
    chatId = await app.evaluate(() => localStorage.getItem('currentPath')!.split('/').pop()!);
    const readBy = async () => {
      const entry = (await act({ as: 'bob', op: 'listChats', args: {} })).chats.find((c: any) => c.chat.id === chatId);
      const ann = entry.users.find((u: any) => u.username === 'ann').id;
      return entry.members.find((m: any) => m.user === ann)?.lastReadMessageId as string | undefined;
    };
    const newest = (await platformMessages()).at(-1).id;
    expect(await eventually(readBy, (id) => id === newest)).toBe(newest);

    const { messageId } = await act({ as: 'bob', dm: 'ann', text: 'you there? 🎲' });
    expect(await eventually(rowTexts, (texts) => texts.at(-1) === 'you there?')).toContain('you there?');
    expect(await app.evaluate(() => document.querySelector('.message:last-of-type img.emoji, .message img.emoji') !== null)).toBe(true);
    expect(await eventually(readBy, (id) => id === String(messageId))).toBe(String(messageId));
  });

  it('sends, replies, edits with ↑ and deletes, from the keyboard where it can; the platform agrees', { timeout }, async () => {
    await sendByKeyboard('hello bob');
    // Bob's demo answers may land after ann's message: look for hers, not the newest.
    const annSent = async (text: string): Promise<any> => (await platformMessages()).filter((m) => plain(m.content) === text).at(-1);
    expect(plain((await eventually(() => annSent('hello bob'), (m) => m !== undefined))?.content)).toBe('hello bob');
    expect(await eventually(rowTexts, (t) => t.filter((x) => x === 'hello bob').length === 1)).toContain('hello bob');
    expect(await app.evaluate(() => document.activeElement?.matches('.composer .composer-editor'))).toBe(true);

    await openActions('you there?');
    await chooseItem('Reply');
    await until(app, 'the reply bar', () => document.querySelector('.composer-context') !== null);
    await sendByKeyboard('yes, here');
    const reply = await eventually(() => annSent('yes, here'), (m) => m !== undefined);
    expect(reply.replyTo).toBe((await platformMessages()).find((m: any) => m.content === 'you there? 🎲').id);
    expect(await eventually(() => app.evaluate(() => document.querySelector('.message:last-child .quote')?.textContent ?? ''), (t) => t.includes('bob'))).toContain('you there?');

    // Up in the empty composer edits my last message.
    await click(app, FIELD);
    await press('ArrowUp');
    await until(app, 'edit mode', () => document.querySelector('.composer .composer-editor')?.textContent === 'yes, here');
    await clearComposer();
    await (await app.browser.$(FIELD)).addValue('yes, right here');
    await press('Enter');
    expect(plain((await eventually(() => annSent('yes, right here'), (m) => m !== undefined))?.content)).toBe('yes, right here');
    expect(await eventually(() => app.evaluate(() => document.querySelector('.message:last-child .edited')?.textContent), Boolean)).toBe('(edited)');

    await openActions('hello bob');
    await chooseItem('Delete');
    await until(app, 'the delete dialog', () => document.querySelector('[role="dialog"]')?.textContent?.includes('cannot be undone') ?? false);
    // The dialog takes the focus on Cancel; Tab reaches Delete.
    await until(app, 'the focus in the dialog', () => document.activeElement?.closest('[role="dialog"]') !== null);
    await press('Tab');
    expect(await app.evaluate(() => document.activeElement?.textContent)).toBe('Delete');
    await press('Enter');
    expect(await eventually(async () => (await platformMessages()).some((m) => plain(m.content) === 'hello bob'), (found) => !found)).toBe(false);
    expect(await eventually(rowTexts, (t) => !t.includes('hello bob'))).not.toContain('hello bob');
  });

  it('pins and unpins, searches, reports and mutes', { timeout }, async () => {
    await openActions('bring snacks');
    await chooseItem('Pin');
    const pinned = await eventually(() => asBob('getPinnedMessages', { chatId }), (r) => r.messages.length === 1);
    expect(pinned.messages[0].content).toBe('bring snacks');
    await click(app, 'button[aria-label="Pinned messages (1)"]');
    await until(app, 'the pinned panel', () => document.querySelector('.pinned-panel')?.textContent?.includes('Pinned Messages (1)') ?? false);
    await click(app, '.pinned-row');
    await until(app, 'the highlight', () => document.querySelector('.message.highlighted')?.textContent?.includes('bring snacks') ?? false);
    await openActions('bring snacks');
    await chooseItem('Unpin');
    expect((await eventually(() => asBob('getPinnedMessages', { chatId }), (r) => r.messages.length === 0)).messages).toEqual([]);

    await press('Control', 'f');
    await until(app, 'the search field', () => document.activeElement?.matches('.search-bar input') ?? false);
    await (await app.browser.$('.search-bar input')).setValue('SNACKS');
    expect(await eventually(() => app.evaluate(() => document.querySelector('.search-count')?.textContent?.trim()), (t) => t === '1 of 1')).toBe('1 of 1');
    await press('Escape');
    await until(app, 'search closed', () => document.querySelector('.search-bar') === null);

    await openActions('always');
    await chooseItem('Report');
    await click(app, '//div[@role="dialog"]//button[normalize-space()="spam"]');
    await until(app, 'the report dialog closed', () => document.querySelector('[role="dialog"]') === null);

    await click(app, 'button[aria-label="Mute notifications"]');
    expect(await app.evaluate((id: string) => localStorage.getItem(`chat_muted_${id}`), chatId)).toBe('true');
    await click(app, 'button[aria-label="Unmute notifications"]');
    expect(await app.evaluate((id: string) => localStorage.getItem(`chat_muted_${id}`), chatId)).toBe('false');
  });

  it('shows bob typing, and tells bob when ann types', { timeout }, async () => {
    await asBob('sendTypingIndicator', { chatId, isTyping: true });
    expect(await eventually(() => app.evaluate(() => document.querySelector('.typing')?.textContent ?? ''), (t) => t.includes('bob is typing'))).toContain('bob is typing');
    await asBob('sendTypingIndicator', { chatId, isTyping: false });
    expect(await eventually(() => app.evaluate(() => document.querySelector('.typing')?.textContent ?? ''), (t) => t.trim() === '')).toBe('');

    // Bob's own typing stream, opened in the page with bob's session; frames come back as bytes.
    const bob = await sessionOf('bob@demo.test');
    const auth = [...msgpackEncode({ auth: `Bearer ${bob}` })];
    await app.evaluate(
      (url: string, frame: number[]) =>
        new Promise<boolean>((done) => {
          const socket = new WebSocket(url);
          socket.binaryType = 'arraybuffer';
          const frames: number[][] = [];
          (window as unknown as { bobTyping: number[][] }).bobTyping = frames;
          socket.onopen = () => socket.send(new Uint8Array(frame));
          socket.onmessage = (event) => {
            frames.push([...new Uint8Array(event.data as ArrayBuffer)]);
            done(true);
          };
        }),
      `${env.platformUrl.replace(/^http/, 'ws')}/listen-for-typing-indicators`,
      auth,
    );
    await click(app, FIELD);
    await (await app.browser.$(FIELD)).addValue('typing');
    const frames = await eventually(
      async () => (await app.evaluate(() => (window as unknown as { bobTyping: number[][] }).bobTyping)).map((f) => msgpackDecode(new Uint8Array(f)) as any),
      (list) => list.some((f) => f.isTyping === true),
    );
    expect(frames.find((f) => f.isTyping === true)).toMatchObject({ chatId: BigInt(chatId) });
    await clearComposer();
  });
});

describe('the chat from the keyboard', () => {
  it('takes one Tab stop for the whole message list; arrows move between messages and Enter opens their actions', { timeout }, async () => {
    const focused = () =>
      app.evaluate(() => {
        const el = document.activeElement as HTMLElement | null;
        return {
          composer: el?.matches('.composer .composer-editor') ?? false,
          row: el?.closest<HTMLElement>('[data-key]')?.dataset.key ?? null,
          isRow: el?.classList.contains('message') ?? false,
          id: el?.dataset.messageId ?? null,
        };
      });
    // From the open chat's row in the chat list to the composer.
    await app.evaluate(() => (document.querySelector('.chat-row.selected') as HTMLElement).focus());
    const stops: Awaited<ReturnType<typeof focused>>[] = [];
    for (let presses = 0; presses < 60; presses++) {
      await press('Tab');
      const now = await focused();
      if (now.composer) break;
      stops.push(now);
    }
    expect((await focused()).composer, 'Tab reaches the composer').toBe(true);
    // A few dozen messages on the page; the list takes the newest one's stops only.
    expect(stops.length).toBeLessThan(40);
    const rowStops = stops.filter((s) => s.row !== null);
    expect(new Set(rowStops.map((s) => s.row)).size).toBe(1);
    expect(rowStops[0].isRow).toBe(true);

    // Back to that message; Up moves to the one before it, Enter opens its actions, Escape returns.
    while (!(await focused()).isRow) await press('Shift', 'Tab');
    const newest = (await focused()).id;
    await press('ArrowUp');
    const previous = await focused();
    expect(previous.isRow).toBe(true);
    expect(previous.id).not.toBe(newest);
    expect(await app.evaluate((id: string) => document.querySelector(`.message[data-message-id="${id}"]`)?.closest('[data-key]')?.nextElementSibling?.querySelector('.message')?.getAttribute('data-message-id'), previous.id!)).toBe(newest);
    await press('Enter');
    await until(app, 'the action menu', () => document.activeElement?.closest('.message-menu') !== null);
    await press('Escape');
    await until(app, 'the menu closed', () => document.querySelector('.message-menu') === null);
    expect((await focused()).id).toBe(previous.id);
    // The row Tab reaches is now the one last focused.
    await app.evaluate(() => (document.querySelector('.chat-row.selected') as HTMLElement).focus());
    for (let presses = 0; presses < 60 && !(await focused()).isRow; presses++) await press('Tab');
    expect((await focused()).id).toBe(previous.id);
  });
});

describe('sending while the platform is away', () => {
  it('shows the message as failed with Retry, and Retry sends it once the platform is back', { timeout }, async () => {
    await env.stopPlatform();
    await sendByKeyboard('sent during the outage');
    await until(app, 'the failed message', () => document.querySelector('.message.failed')?.textContent?.includes('Failed to send') ?? false);
    // Nothing typed is lost: the failed message survives a reload of the page.
    await env.startPlatform();
    await app.evaluate(() => setTimeout(() => location.reload(), 0));
    await until(app, 'the failed message after the reload', () => document.querySelector('.message.failed')?.textContent?.includes('sent during the outage') ?? false);
    // The first request after the platform came back may still meet the old connection and fail
    // again; the message then stays failed with Retry, and a second Retry sends it.
    const sentCount = async () => (await platformMessages()).filter((m) => plain(m.content) === 'sent during the outage').length;
    for (let attempt = 0; attempt < 3 && (await sentCount()) === 0; attempt++) {
      await click(app, '.message.failed .link-button');
      await eventually(
        async () => ((await sentCount()) > 0 ? 'sent' : await app.evaluate(() => (document.querySelector('.message.failed') ? 'failed' : 'pending'))),
        (state) => state !== 'pending',
      );
    }
    expect(await sentCount()).toBe(1);
    await until(app, 'no failed message', () => document.querySelector('.message.failed, .message.pending') === null);
    expect((await rowTexts()).filter((t) => t === 'sent during the outage')).toHaveLength(1);
  });
});

describe('the chat view looks right', () => {
  it('passes axe and is captured in a light and a dark theme', { timeout }, async () => {
    for (const [theme, mode] of LOOK_THEMES) {
      await reloadInTheme(app, theme, mode);
      await until(app, 'the chat after reload', () => document.querySelectorAll('.message').length >= 10 && document.querySelector('.chat-row') !== null);
      // Pictures and the scroll to the bottom land a little after the rows.
      await settled();
      await new Promise((r) => setTimeout(r, 1000));
      await settled();
      await saveScreenshot(app, join(SHOTS, `chat-${mode}.png`));
      expect(await axeFindings(app, '.chat-view'), `axe on the chat view (${mode})`).toEqual([]);
      expect(await axeFindings(app, '.chat-list'), `axe on the chat list (${mode})`).toEqual([]);
      // A message reached by keyboard: its focus ring and its quick reactions.
      await app.evaluate(() => (document.querySelector('.message[tabindex="0"]') as HTMLElement).focus());
      await press('ArrowUp');
      await until(app, 'the reactions of the focused message', () => document.activeElement?.querySelector('.react-button') !== null);
      await settled();
      await saveScreenshot(app, join(SHOTS, `chat-row-focus-${mode}.png`));
      expect(await axeFindings(app, '.chat-view'), `axe on the chat view with a focused message (${mode})`).toEqual([]);
    }
  });
});

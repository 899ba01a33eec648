import { describe, expect, it } from 'vitest';
import type { ChatMessage } from '../foundation/operations.ts';
import type { LocalMessage } from './chat-records.ts';
import { acceptIncoming, applyChange, confirmSent, localMessage, markFailed, mergeCaughtUp, prependPage } from './message-list.ts';
import { SendQueue, type QueueEntry } from './send-queue.ts';

const me = 1n;
const stored = (id: number, content = `m${id}`, author = 2n): ChatMessage => ({ id: BigInt(id) * 1_000_000n, chat: 9n, author, content, created: new Date(0) });
const ids = (list: readonly LocalMessage[]) => list.map((m) => (m._tempId && m._pending ? m._tempId : String(m.id)));

describe('the message list', () => {
  it('shows my own message once whether the stream or the send answer comes first', () => {
    for (const streamFirst of [true, false]) {
      let list: LocalMessage[] = [localMessage(1, 9n, me, 'hi', undefined)];
      const echo = stored(7, 'hi', me);
      const steps = [
        () => (list = acceptIncoming(list, echo, me, { tempId: 'pending_1', content: 'hi' }).list),
        () => (list = confirmSent(list, 'pending_1', echo)),
      ];
      for (const step of streamFirst ? steps : steps.reverse()) step();
      expect(list.map((m) => m.id), `stream first: ${streamFirst}`).toEqual([echo.id]);
      expect(list[0]).toMatchObject({ _pending: false, _tempId: 'pending_1' });
    }
  });

  it('drops a stream copy that arrived first when the send answer replaces the local one', () => {
    // A different text in flight: the echo cannot be matched early and is appended meanwhile.
    let list: LocalMessage[] = [localMessage(1, 9n, me, 'hi', undefined)];
    const echo = stored(7, 'hi', me);
    list = acceptIncoming(list, echo, me, undefined).list;
    expect(list).toHaveLength(2);
    list = confirmSent(list, 'pending_1', echo);
    expect(list.map((m) => m.id)).toEqual([echo.id]);
  });

  it('ignores duplicates, counts thread replies on the parent only, and leaves unknown edits and deletes alone', () => {
    let list: LocalMessage[] = [stored(1), stored(2)];
    expect(acceptIncoming(list, stored(2), me, undefined).effect).toBe('none');
    const thread = acceptIncoming(list, { ...stored(3), threadOnly: true, replyTo: stored(1).id }, me, undefined);
    expect(thread.effect).toBe('threadReply');
    expect(thread.list.map((m) => m.threadReplyCount ?? 0)).toEqual([1, 0]);
    expect(thread.list).toHaveLength(2);
    expect(applyChange(list, { type: 'edit', chatId: 9n, message: stored(99, 'x') })).toBeUndefined();
    expect(applyChange(list, { type: 'delete', chatId: 9n, messageId: 12345n })).toBeUndefined();
    expect(applyChange(list, { type: 'reaction', chatId: 9n, messageId: stored(1).id })).toBeUndefined();
    list = applyChange(list, { type: 'edit', chatId: 9n, message: { ...stored(2, 'edited'), updated: new Date() } })!;
    expect(list[1].content).toBe('edited');
    expect(ids(applyChange(list, { type: 'delete', chatId: 9n, messageId: stored(1).id })!)).toEqual([String(stored(2).id)]);
  });

  it('puts older pages in front without doubling what a live arrival already added', () => {
    const list = prependPage([stored(3), stored(4)], [stored(1), stored(2), stored(3)]);
    expect(ids(list)).toEqual([1, 2, 3, 4].map((n) => String(stored(n).id)));
  });

  it('marks a failed send without touching the others', () => {
    const list = markFailed([localMessage(1, 9n, me, 'a', undefined), localMessage(2, 9n, me, 'b', undefined)], 'pending_2');
    expect(list.map((m) => [m._pending, m._failed ?? false])).toEqual([[true, false], [false, true]]);
  });
});

describe('the send queue', () => {
  function harness(online = { value: true }) {
    const calls: string[] = [];
    const resolvers: ((ok: boolean) => void)[] = [];
    const outcome: string[] = [];
    const queue = new SendQueue({
      send: (entry) =>
        new Promise<ChatMessage>((resolve, reject) => {
          calls.push(entry.content);
          resolvers.push((ok) => (ok ? resolve(stored(calls.length, entry.content, me)) : reject(new Error('500'))));
        }),
      online: () => online.value,
      sent: (tempId) => outcome.push(`sent ${tempId}`),
      failed: (tempId) => outcome.push(`failed ${tempId}`),
    });
    const entry = (n: number): QueueEntry => ({ tempId: `pending_${n}`, content: `text ${n}`, attachments: [] });
    return { calls, resolvers, outcome, queue, entry, online };
  }
  const settle = () => new Promise((r) => setTimeout(r, 0));

  it('sends one at a time in the order written, going on after a failure', async () => {
    const h = harness();
    h.queue.push(h.entry(1));
    h.queue.push(h.entry(2));
    h.queue.push(h.entry(3));
    expect(h.calls).toEqual(['text 1']);
    h.resolvers[0](false);
    await settle();
    expect(h.calls).toEqual(['text 1', 'text 2']);
    h.resolvers[1](true);
    await settle();
    h.resolvers[2](true);
    await settle();
    expect(h.outcome).toEqual(['failed pending_1', 'sent pending_2', 'sent pending_3']);
  });

  it('waits while offline and sends when run again online; a dropped entry is never sent', async () => {
    const h = harness({ value: false });
    h.queue.push(h.entry(1));
    h.queue.push(h.entry(2));
    expect(h.calls).toEqual([]);
    h.queue.drop('pending_1');
    h.online.value = true;
    h.queue.run();
    expect(h.calls).toEqual(['text 2']);
  });

  it('ignores answers that arrive after the view stopped it', async () => {
    const h = harness();
    h.queue.push(h.entry(1));
    h.queue.stop();
    h.resolvers[0](true);
    await settle();
    expect(h.outcome).toEqual([]);
  });
});

describe('pages fetched again after the stream was down', () => {
  // Shown: 1–5 and my unsent message; the pages cover 3 and up.
  const shown = (): LocalMessage[] => [stored(1), stored(2), stored(3), stored(4), stored(5), { ...localMessage(1, 9n, me, 'unsent', undefined), _pending: false, _failed: true }];
  const covered = { from: stored(3).id, to: stored(7).id };
  it.each([
    // As live arrivals do, what came meanwhile goes below my failed message, which stays where it was written.
    ['adds what came meanwhile after the stored ones', [stored(3), stored(4), stored(5), stored(6), stored(7)], [], ['1', '2', '3', '4', '5', 'pending_1', '6', '7']],
    ['drops what was deleted inside the span only', [stored(3), stored(5), stored(7)], [], ['1', '2', '3', '5', 'pending_1', '7']],
    ['keeps a message the stream deleted since it came back deleted, though the page still has it', [stored(3), stored(5), stored(7)], [5], ['1', '2', '3', 'pending_1', '7']],
  ])('%s', (_, pages, liveChanged, want) => {
    const live = liveChanged.length ? applyChange(shown(), { type: 'delete', chatId: 9n, messageId: stored(5).id })! : shown();
    const { list } = mergeCaughtUp(live, pages, covered, me, undefined, new Set(liveChanged.map((n) => stored(n).id)));
    expect(list.map((m) => (m._failed ? m._tempId : String(m.id / 1_000_000n)))).toEqual(want);
  });

  it('takes the platform\'s copy of a changed message, unless the stream edited it since, and keeps unchanged rows as they are', () => {
    const list = shown();
    const pages = [{ ...stored(3), content: 'edited away' }, { ...stored(4), content: 'edited live' }, stored(5)];
    const live = applyChange(list, { type: 'edit', chatId: 9n, message: { ...stored(4), content: 'newer live text' } })!;
    const merged = mergeCaughtUp(live, pages, { from: stored(3).id, to: stored(5).id }, me, undefined, new Set([stored(4).id])).list;
    expect(merged.slice(2, 5).map((m) => m.content)).toEqual(['edited away', 'newer live text', 'm5']);
    expect(merged[4]).toBe(live[4]);
  });
});

import { fireEvent, render, screen } from '@testing-library/svelte';
import { describe, expect, it, vi } from 'vitest';
import { EntityStore, ME } from '../shared/entity-store.svelte.ts';
import { breakOpacity, clickOpensPost, nextRevealed, pastRevealPoint, relationLabel, storePostPage, threadEntries, toThread, windowRange } from './feed-logic.ts';
import { toggleHeart, type HeartApi } from './hearts.ts';
import { linkifyHtml, linkTokens, mentionTokens } from './post-body.ts';
import PostBody from './PostBody.svelte';
import { playlistFromPath, ProgressSaver } from './playlist-progress.ts';

describe('revealing and windowing', () => {
  it('reveals 45 threads as 20, then 40, then 45', () => {
    const steps = [20];
    while (steps.at(-1)! < 45) steps.push(nextRevealed(steps.at(-1)!, 45));
    expect(steps).toEqual([20, 40, 45]);
  });

  it.each([
    [0, 500, 1000, false],
    [350, 500, 1000, false],
    [351, 500, 1000, true],
    [0, 0, 0, false],
  ])('at %i of a %i-high view over %i the next step is due: %s', (top, height, total, due) => {
    expect(pastRevealPoint(top, height, total)).toBe(due);
  });

  it('keeps in the DOM only the items that meet the view, with the rest as space', () => {
    const heights = Array.from({ length: 200 }, () => 100);
    expect(windowRange(heights, 1050, 1250)).toEqual({ start: 10, end: 13, before: 1000, after: 18_700 });
    expect(windowRange(heights, -500, 150)).toMatchObject({ start: 0, end: 2, before: 0 });
    expect(windowRange(heights, 50_000, 51_000)).toMatchObject({ start: 200, end: 200, before: 20_000, after: 0 });
  });
});

describe('take-a-break overlay', () => {
  it.each([
    [10, 10, 0],
    [11, 10, 0.085],
    [15, 10, 0.425],
    [20, 10, 0.85],
    [90, 10, 0.85],
    [500, 'off', 0],
  ] as const)('%i posts viewed with limit %s: opacity %f', (count, limit, opacity) => {
    expect(breakOpacity(count, limit)).toBeCloseTo(opacity, 10);
  });
});

describe('threads', () => {
  it('lists what a thread replies to, the post, then its replies, under their keys', () => {
    const thread = toThread({ focus: 2, replyTo: 1n, replies: [3n, { focus: 4n }] })!;
    expect(threadEntries(thread).map((e) => e.key)).toEqual(['replyTo-1', 'focus-2', 'reply-3', 'reply-4']);
    expect(toThread({ replies: [] })).toBeUndefined();
  });
});

describe('which clicks open a post', () => {
  const entry = document.createElement('article');
  entry.innerHTML = '<p>text <a href="/x">link</a></p><button>b</button><img alt="">';
  const [p, a, button, img] = ['p', 'a', 'button', 'img'].map((s) => entry.querySelector(s)!);
  const plain = { button: 0, ctrlKey: false, metaKey: false, shiftKey: false, altKey: false };
  it.each([
    ['a plain click on text', { ...plain, target: p }, '', true],
    ['a click ending a selection', { ...plain, target: p }, 'selected words', false],
    ['a click on a link', { ...plain, target: a }, '', false],
    ['a click on a button', { ...plain, target: button }, '', false],
    ['a click on a picture', { ...plain, target: img }, '', false],
    ['a middle click', { ...plain, button: 1, target: p }, '', false],
    ['a control click', { ...plain, ctrlKey: true, target: p }, '', false],
  ])('%s', (_, event, selection, opens) => {
    expect(clickOpensPost(event, entry, selection)).toBe(opens);
  });
});

describe('post bodies', () => {
  it('links a bare www address with a port: https target keeps the port, the text drops it', () => {
    expect(linkTokens('see www.example.com:8080/path?q=1 now')).toEqual([
      { text: 'see ' },
      { text: 'www.example.com/path?q=1', href: 'https://www.example.com:8080/path?q=1' },
      { text: ' now' },
    ]);
    expect(linkTokens('ftp://files.example.org:21/a')[0]).toEqual({ text: 'files.example.org/a', href: 'ftp://files.example.org:21/a' });
  });

  it('makes mentions, group, game and tag links, but not from mail addresses or paths', () => {
    const links = mentionTokens('hi @ann, u/bob in g/quadrex_club playing p/quadrex #tourney mail me@host.com a/g/x').filter((t) => t.href);
    expect(links.map((t) => [t.text, t.href, t.kind])).toEqual([
      ['@ann', '/@ann', 'mention'],
      ['u/bob', '/@bob', 'mention'],
      ['g/quadrex_club', '/g/quadrex_club', 'groupMention'],
      ['p/quadrex', '/p/quadrex', 'gameMention'],
      ['#tourney', '/tag/tourney', 'hashtag'],
    ]);
  });

  it('leaves text inside existing links alone and opens outside links in a new tab without opener', () => {
    const out = document.createElement('div');
    out.innerHTML = linkifyHtml('<p><a href="https://a.example">@inside</a> https://b.example/x @ann</p>');
    const links = [...out.querySelectorAll('a')].map((a) => [a.getAttribute('href'), a.textContent, a.getAttribute('rel'), a.className]);
    expect(links).toEqual([
      ['https://a.example', '@inside', null, ''],
      ['https://b.example/x', 'b.example/x', 'noopener noreferrer', ''],
      ['/@ann', '@ann', null, 'mention'],
    ]);
  });

  it.each([
    // body length → whether it shows cut down with a toggle (a published body holds at most 1337)
    [1337, false],
    [1338, true],
  ])('a body of %i characters is cut down: %s', async (length, cut) => {
    const { container } = render(PostBody, { body: 'a '.repeat(length).slice(0, length), goto: () => {} });
    expect(container.querySelector('.body')!.classList.contains('cut')).toBe(cut);
    const toggle = screen.queryByRole('button', { name: 'Show the whole post' });
    expect(toggle !== null).toBe(cut);
    if (!toggle) return;
    await fireEvent.click(toggle);
    expect(container.querySelector('.body')!.classList.contains('cut')).toBe(false);
    expect(screen.getByRole('button', { name: 'Show less' }).getAttribute('aria-expanded')).toBe('true');
  });
});

describe('hearts', () => {
  function setup(score: number, mine?: string) {
    const store = new EntityStore();
    store.posts.set(1n, { id: 1n, author: 9n, created: new Date(0), score });
    if (mine) store.myReactions.set(1n, mine);
    return store;
  }
  const ok: HeartApi = { reactToPost: () => Promise.resolve(), unlikePost: () => Promise.resolve(3) };
  const failing: HeartApi = { reactToPost: () => Promise.reject(new Error('no')), unlikePost: () => Promise.reject(new Error('no')) };

  it.each([
    ['💖', 20, 15],
    ['👎', 20, 21],
    ['👍', 20, 19],
    [undefined, 20, 21],
  ])('toggling with my reaction %s moves the score from %i to %i', async (mine, before, after) => {
    const store = setup(before, mine);
    const outcome = toggleHeart(store, ok, 1n)!;
    expect(store.posts.get(1n)!.score).toBe(after);
    expect(store.myReactions.get(1n)).toBe(mine === undefined ? '👍' : undefined);
    expect(await outcome.done).toBeUndefined();
  });

  it('puts reaction and score back when the platform refuses, and names the failure', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const liked = setup(20, '💖');
    expect(await toggleHeart(liked, failing, 1n)!.done).toBe('feedFailedToRemoveReaction');
    expect([liked.posts.get(1n)!.score, liked.myReactions.get(1n)]).toEqual([20, '💖']);
    const plain = setup(20);
    expect(await toggleHeart(plain, failing, 1n)!.done).toBe('feedFailedToReact');
    expect([plain.posts.get(1n)!.score, plain.myReactions.has(1n)]).toEqual([20, false]);
  });
});

describe('relationship menu', () => {
  it.each([
    // followed, friendship, label
    [false, 'friends', 'relationFriend'],
    [true, 'friends', 'relationFriend'],
    [true, 'pending_incoming', 'relationWantsFriend'],
    [true, 'pending_outgoing', 'relationFollowed'],
    [false, 'pending_outgoing', 'relationAdd'],
    [false, undefined, 'relationAdd'],
  ] as const)('followed=%s and %s read as %s', (followed, friendship, label) => {
    expect(relationLabel(followed, friendship)).toBe(label);
  });

  it('takes the authors a signed-in reply does not list as followees as not followed', () => {
    const store = new EntityStore();
    const user = (id: bigint, username: string) => ({ id, username }) as never;
    store.users.set(ME, user(1n, 'bob'));
    storePostPage(store, { posts: [], users: [user(2n, 'ann'), user(3n, 'cleo')], followees: [2n] });
    expect([store.myFollowees.get(2n), store.myFollowees.get(3n)]).toEqual([true, false]);
  });
});

describe('playlist progress', () => {
  it('reads the playlist from the path’s query, and only whole ids', () => {
    expect(playlistFromPath('/t/abc?playlist=12&item=3&pos=4')).toEqual({ playlistId: 12n, itemId: 3n, position: 4 });
    expect(playlistFromPath('/t/abc?playlist=x')).toBeUndefined();
    expect(playlistFromPath('/t/abc')).toBeUndefined();
  });

  it('saves 5 s after the time last moved and at once on a pause, and shrugs off failures', async () => {
    vi.useFakeTimers();
    const save = vi.fn(async (_request: object) => {
      throw new Error('refused');
    });
    const saver = new ProgressSaver({ savePlaylistProgress: save }, { playlistId: 1n }, 9n);
    saver.timeChanged(1);
    vi.advanceTimersByTime(4000);
    saver.timeChanged(2);
    vi.advanceTimersByTime(4999);
    expect(save).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(save).toHaveBeenLastCalledWith({ playlistId: 1n, itemId: undefined, postId: 9n, position: undefined, videoTime: 2 });
    saver.paused(3.5);
    expect(save).toHaveBeenCalledTimes(2);
    vi.useRealTimers();
  });
});

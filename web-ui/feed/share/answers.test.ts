import { fireEvent, render, screen } from '@testing-library/svelte';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { appEventBus } from '../../shared/event-bus.ts';
import { installFeed } from '../install.ts';
import PostMenu from '../PostMenu.svelte';
import { postingSession } from '../posting/session.svelte.ts';
import { postWebAddress, shareSheet, toShare } from './share-sheet.svelte.ts';

vi.mock('../../shell/views.ts', () => ({ registerView: () => () => {} }));

installFeed();

afterEach(() => {
  postingSession.close();
  postingSession.draft.reset();
  shareSheet.postId = undefined;
});

describe('answering a post', () => {
  it.each([
    // how the ask arrives, and what the creator then answers
    ['the reply counter (window replyTo, id)', () => window.dispatchEvent(new CustomEvent('replyTo', { detail: 7n })), { replyTo: 7n, echoing: undefined }],
    ['the echo counter (window echo, id)', () => window.dispatchEvent(new CustomEvent('echo', { detail: 7n })), { replyTo: undefined, echoing: 7n }],
    ['the repost key (bus echo, the post)', () => appEventBus.emit('echo', { id: 7n, author: 1n }), { replyTo: undefined, echoing: 7n }],
  ])('opens the creator for %s', (_how, ask, target) => {
    ask();
    expect(postingSession.open).toBe(true);
    expect({ replyTo: postingSession.draft.replyTo, echoing: postingSession.draft.echoing }).toEqual(target);
  });

  it('keeps the text when the target changes, drops the target for a new post, and never changes a sent one', () => {
    window.dispatchEvent(new CustomEvent('replyTo', { detail: 7n }));
    postingSession.draft.body = 'Agreed!';
    window.dispatchEvent(new CustomEvent('echo', { detail: 8n }));
    expect([postingSession.draft.replyTo, postingSession.draft.echoing, postingSession.draft.body]).toEqual([undefined, 8n, 'Agreed!']);
    postingSession.show({});
    expect([postingSession.draft.replyTo, postingSession.draft.echoing]).toEqual([undefined, undefined]);

    window.dispatchEvent(new CustomEvent('replyTo', { detail: 7n }));
    postingSession.draft.phase = 'uploading';
    window.dispatchEvent(new CustomEvent('replyTo', { detail: 9n }));
    expect(postingSession.draft.replyTo).toBe(7n);
  });

  it('ignores asks without a post', () => {
    window.dispatchEvent(new CustomEvent('replyTo', { detail: 'x' }));
    appEventBus.emit('echo', null);
    expect(postingSession.open).toBe(false);
  });
});

describe('sharing a post', () => {
  it('reads the post and the control it came from, and gives the post’s web address', () => {
    const anchor = document.createElement('button');
    expect(toShare({ post: { id: 5n }, anchor })).toEqual({ postId: 5n, anchor });
    expect(toShare({ post: 5n })).toEqual({ postId: 5n, anchor: undefined });
    expect(toShare({ post: { id: '5' } })).toBeUndefined();
    expect(toShare(undefined)).toBeUndefined();
    expect(postWebAddress(58n, 'qelt.gg')).toBe('https://qelt.gg/t/21');
  });

  it('opens the share sheet on the app event', () => {
    appEventBus.emit('share', { post: { id: 5n } });
    expect(shareSheet.postId).toBe(5n);
  });
});

describe('the post menu', () => {
  it.each([
    // own, signed in, outside a group → the items
    [true, true, true, ['Share', 'View', 'Promote (coming soon)', 'Delete']],
    [true, true, false, ['Share', 'View', 'Delete']],
    [false, true, true, ['Share', 'View', 'Report (coming soon)']],
    [false, false, true, ['Share', 'View']],
  ])('own %s, signed in %s, outside a group %s: %j', async (own, signedIn, promotable, items) => {
    const onShare = vi.fn();
    render(PostMenu, { own, signedIn, promotable, onShare, onView: () => {}, onDelete: () => {} });
    await fireEvent.click(screen.getByRole('button', { name: 'More' }));
    expect(screen.getAllByRole('menuitem').map((b) => b.textContent?.trim())).toEqual(items);
    for (const soon of screen.getAllByRole('menuitem').filter((b) => b.textContent?.includes('coming soon'))) expect(soon.getAttribute('aria-disabled')).toBe('true');
    await fireEvent.click(screen.getByRole('menuitem', { name: 'Share' }));
    expect(onShare).toHaveBeenCalledWith(screen.getByRole('button', { name: 'More' }));
  });
});

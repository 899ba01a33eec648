import { describe, expect, it } from 'vitest';
import { bannerAfter, bannerVisible, clampSplit, concerns, knownCallAfter, toggleChat, type BannerState } from './chat-call-logic.ts';

const event = (name: string, data: Record<string, unknown>) => ({ event: name, data: { callType: 'chat', referenceId: 5n, ...data } });

describe('split', () => {
  it.each([[0, 0.15], [0.5, 0.5], [1, 0.92], [Number.NaN, 0.5]])('clamps %f to %f', (f, want) => expect(clampSplit(f)).toBe(want));
  it('hides the chat at 0.92 and brings the old split back', () => {
    const hidden = toggleChat({ fraction: 0.6, saved: 0.5 });
    expect(hidden).toEqual({ fraction: 0.92, saved: 0.6 });
    expect(toggleChat(hidden).fraction).toBe(0.6);
    // Dragged to 0.85 or more counts as hidden: the toggle shows it again at the saved split.
    expect(toggleChat({ fraction: 0.86, saved: 0.5 }).fraction).toBe(0.5);
  });
});

describe('known call', () => {
  it('ignores other chats and call types; compares ids as decimal text', () => {
    expect(concerns(event('call_started', { referenceId: '5' }), 'chat', 5n)).toBe(true);
    expect(concerns(event('call_started', { referenceId: 6n }), 'chat', 5n)).toBe(false);
    expect(concerns(event('call_started', { callType: 'group' }), 'chat', 5n)).toBe(false);
  });
  it('follows started and ended, ignoring the end of another call', () => {
    expect(knownCallAfter(undefined, event('call_started', { callId: 9n }))).toBe('9');
    expect(knownCallAfter('9', event('call_ended', { callId: 8n }))).toBe('9');
    expect(knownCallAfter('9', event('call_ended', { callId: '9' }))).toBeUndefined();
  });
});

describe('call-in-progress banner', () => {
  const start: BannerState = { callId: undefined, participants: [] };
  it('tracks who is in the call', () => {
    let state = bannerAfter(start, event('participant_joined', { callId: 9n, userId: 2n }));
    state = bannerAfter(state, event('participant_joined', { callId: 9n, userId: 2n }));
    state = bannerAfter(state, event('participant_joined', { callId: 9n, userId: 3n }));
    expect(state).toEqual({ callId: '9', participants: ['2', '3'] });
    expect(bannerAfter(state, event('participant_left', { callId: 9n, userId: 2n })).participants).toEqual(['3']);
    expect(bannerAfter(state, event('call_started', { callId: 10n, userId: 4n }))).toEqual({ callId: '10', participants: ['4'] });
    expect(bannerAfter(state, event('call_ended', { callId: 9n }))).toEqual(start);
  });
  it('takes the remaining list of a leave as the whole list; an empty one hides the banner', () => {
    const state = { callId: '9', participants: ['2', '3', '4'] };
    const after = bannerAfter(state, event('participant_left', { callId: 9n, userId: 2n, remainingParticipants: [] }));
    expect(after.participants).toEqual([]);
    expect(bannerVisible(after, '1')).toBe(false);
  });
  it('shows only while a call runs, someone is in it, and the user is not', () => {
    expect(bannerVisible({ callId: '9', participants: ['2'] }, '1')).toBe(true);
    expect(bannerVisible({ callId: '9', participants: ['2', '1'] }, '1')).toBe(false);
    expect(bannerVisible({ callId: undefined, participants: ['2'] }, '1')).toBe(false);
  });
});

import { fireEvent, render, screen } from '@testing-library/svelte';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { MiniPlayerState, toPopout } from './mini-player.svelte.ts';
import { digitSeek, formatTime, HOSTED_VIDEOS, isTouchDevice, seekBy, videoAddress, videoSourcesFor, volumeAt, volumeIcon } from './video-logic.ts';
import { keyBindings } from '../../shared/keybindings.ts';
import VideoPlayer from './VideoPlayer.svelte';

vi.mock('./hls-source.ts', async (original) => ({ ...(await original<typeof import('./hls-source.ts')>()), attachHls: vi.fn(async () => ({ destroy() {} })) }));

describe('video rules', () => {
  it.each([
    [NaN, '0:00'], [-1, '0:00'], [0, '0:00'], [5.9, '0:05'], [65, '1:05'], [600, '10:00'],
  ])('%s seconds read %s', (seconds, text) => expect(formatTime(seconds)).toBe(text));

  it.each([
    // digit, duration, target
    [5, 200, 100], [0, 200, 0], [9, 200, 180], [5, NaN, 0],
  ])('digit %i on a %s s video seeks to %s', (digit, duration, target) => expect(digitSeek(digit, duration)).toBe(target));

  it.each([
    // current, delta, duration, target
    [3, -10, 60, 0], [55, 10, 60, 60], [20, 10, 60, 30], [20, 10, NaN, 30],
  ])('from %s by %s on %s lands at %s', (current, delta, duration, target) => expect(seekBy(current, delta, duration)).toBe(target));

  it.each([
    // y within a slider from 100 to 200
    [100, 1], [90, 1], [150, 0.5], [200, 0], [260, 0],
  ])('the volume slider at y=%i reads %s', (y, volume) => expect(volumeAt(y, 100, 100)).toBe(volume));

  it.each([
    [0.8, true, 'muted'], [0, false, 'muted'], [0.3, false, 'low'], [0.5, false, 'high'],
  ] as const)('volume %s muted=%s shows the %s icon', (volume, muted, icon) => expect(volumeIcon(volume, muted)).toBe(icon));

  it.each([
    ['iPad', 0, true], ['iPhone', 0, true], ['MacIntel', 5, true], ['MacIntel', 0, false], ['Linux x86_64', 0, false],
  ])('%s with %i touch points is a touch device: %s', (platform, points, touch) => expect(isTouchDevice(platform, points)).toBe(touch));

  it('streams from the local platform only for a loopback origin, and takes only plain playback ids', () => {
    expect(videoSourcesFor('http://127.0.0.1:8787')).toEqual({ stream: 'http://127.0.0.1:8787/video', poster: 'http://127.0.0.1:8787/video' });
    expect(videoSourcesFor('https://api.qelt.gg')).toBe(HOSTED_VIDEOS);
    expect(videoSourcesFor('http://127.0.0.1.evil.test')).toBe(HOSTED_VIDEOS);
    expect(videoAddress('abc-D_9', HOSTED_VIDEOS)).toEqual({ playlist: 'https://stream.mux.com/abc-D_9.m3u8', poster: 'https://image.mux.com/abc-D_9/thumbnail.jpg' });
    for (const bad of ['../x', 'a/b', 'a?b', '']) expect(videoAddress(bad, HOSTED_VIDEOS)).toBeNull();
  });
});

describe('mini player state', () => {
  const popout = { postId: 5n, playbackId: 'demo-life', currentTime: 3.5, aspectRatio: '16 / 9', originalPath: '/t/6' };

  it('starts, minimizes and closes, and hands the time back to its post once', () => {
    const state = new MiniPlayerState();
    state.start(popout);
    state.toggleMinimize();
    expect([state.popout, state.minimized]).toEqual([popout, true]);
    state.maximize();
    expect(state.minimized).toBe(false);
    expect(state.handBack(7)).toEqual(popout);
    expect(state.popout).toBeNull();
    expect(state.takeResume(6n, 'demo-life')).toBeUndefined();
    expect(state.takeResume(5n, 'demo-life')).toBe(7);
    expect(state.takeResume(5n, 'demo-life')).toBeUndefined();
  });

  it('takes only well-formed popouts from the event bus', () => {
    expect(toPopout({ ...popout, aspectRatio: 'x; background: red', currentTime: -4 })).toEqual({ ...popout, aspectRatio: '16 / 9', currentTime: 0 });
    for (const bad of [null, 'x', { ...popout, postId: 5 }, { ...popout, originalPath: 'https://evil.test' }]) expect(toPopout(bad)).toBeNull();
  });
});

describe('VideoPlayer', () => {
  afterEach(() => vi.restoreAllMocks());

  function setup(duration = 200) {
    render(VideoPlayer, { playbackId: 'demo-testcard', postId: 5n, originalPath: '/t/6' });
    const video = document.querySelector('video')!;
    Object.defineProperty(video, 'duration', { configurable: true, value: duration });
    void fireEvent(video, new Event('durationchange'));
    return { video, group: screen.getByRole('group', { name: 'Video player' }) };
  }

  it('jumps to tenths of the duration with the digit keys', async () => {
    const { video, group } = setup();
    await fireEvent.keyDown(group, { key: '5' });
    expect(video.currentTime).toBe(100);
    await fireEvent.keyDown(group, { key: '0' });
    expect(video.currentTime).toBe(0);
  });

  it('takes the media keys on a key pressed inside it, also when no focus event came first', async () => {
    const dispatch = (event: KeyboardEvent) => keyBindings.dispatch(event);
    window.addEventListener('keydown', dispatch);
    try {
      const { video, group } = setup();
      const play = vi.spyOn(video, 'play').mockResolvedValue();
      await fireEvent.keyDown(group, { key: 'k' });
      expect(play).toHaveBeenCalledTimes(1);
    } finally {
      window.removeEventListener('keydown', dispatch);
    }
  });

  it('offers no captions without text tracks, and a chosen speed sets the rate and returns to the main page', async () => {
    const { video } = setup();
    expect(screen.queryByRole('button', { name: 'Captions' })).toBeNull();
    await fireEvent.click(screen.getByRole('button', { name: 'Settings' }));
    expect(screen.queryByRole('menuitem', { name: /Captions/ })).toBeNull();
    await fireEvent.click(screen.getByRole('menuitem', { name: /Speed/ }));
    await fireEvent.click(screen.getByRole('menuitemradio', { name: '1.5x' }));
    expect(video.playbackRate).toBe(1.5);
    expect(screen.getByRole('menuitem', { name: /Speed/ }).textContent).toContain('1.5x');
  });

  it('sets full volume and unmutes when the slider is dragged to its top', async () => {
    const { video } = setup();
    video.muted = true;
    video.volume = 0.2;
    await fireEvent.pointerEnter(screen.getByRole('button', { name: 'Mute' }).parentElement!);
    const slider = screen.getByRole('slider', { name: 'Volume' });
    slider.setPointerCapture = () => {};
    vi.spyOn(slider, 'getBoundingClientRect').mockReturnValue({ top: 100, height: 90, left: 0, width: 8 } as DOMRect);
    await fireEvent.pointerDown(slider, { clientY: 95, pointerId: 1 });
    expect([video.volume, video.muted]).toEqual([1, false]);
  });

  it('leaves the volume control out on a touch device', () => {
    vi.spyOn(navigator, 'platform', 'get').mockReturnValue('iPad');
    setup();
    expect(screen.queryByRole('button', { name: /Mute|Unmute/ })).toBeNull();
  });
});

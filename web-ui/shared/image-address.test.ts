import { afterEach, describe, expect, it } from 'vitest';
import { avatarAddress, configureImages, defaultImageAddress, imageAddress, imageSettings, type ImageSettings } from './image-address.ts';

const host: ImageSettings = { base: 'http://127.0.0.1:8787/img', account: 'dev', defaultImage: 'default-avatar' };

afterEach(() => configureImages({ base: '', account: '', defaultImage: '' }));

describe('imageAddress', () => {
  it.each([
    ['an id in the default variant', 'avatar-ann', undefined, 'http://127.0.0.1:8787/img/dev/avatar-ann/morwenprofile'],
    ['an id in the overlay\'s variant', 'avatar-ann', 'avatar', 'http://127.0.0.1:8787/img/dev/avatar-ann/avatar'],
    ['no id: the default image', undefined, 'avatar', 'http://127.0.0.1:8787/img/dev/default-avatar/avatar'],
    ['an empty id: the default image', '', undefined, 'http://127.0.0.1:8787/img/dev/default-avatar/morwenprofile'],
    ['an id that tries to leave its segment', '../../x?y#z', 'avatar', 'http://127.0.0.1:8787/img/dev/..%2F..%2Fx%3Fy%23z/avatar'],
  ])('%s', (_, id, variant, want) => {
    expect(imageAddress(id, variant, host)).toBe(want);
  });

  it.each([
    ['no image host', { ...host, base: '' }, 'pic'],
    ['no account key', { ...host, account: '' }, 'pic'],
    ['no id and no default image', { ...host, defaultImage: '' }, null],
  ])('is null with %s', (_, settings, id) => {
    expect(imageAddress(id, 'avatar', settings)).toBeNull();
  });
});

it('reads the settings the host handed over, without a trailing slash on the base', () => {
  expect(imageAddress('pic')).toBeNull();
  configureImages({ ...host, base: 'https://images.example/' });
  expect(imageSettings().base).toBe('https://images.example');
  expect(imageAddress('pic')).toBe('https://images.example/dev/pic/morwenprofile');
  expect(defaultImageAddress()).toBe('https://images.example/dev/default-avatar/morwenprofile');
  expect(defaultImageAddress('avatar')).toBe('https://images.example/dev/default-avatar/avatar');
});

it('gives overlay toasts the avatar variant, and null for a sender without a picture', () => {
  expect(avatarAddress('avatar-bob', host)).toBe('http://127.0.0.1:8787/img/dev/avatar-bob/avatar');
  expect(avatarAddress(undefined, host)).toBeNull();
  expect(avatarAddress('', host)).toBeNull();
});

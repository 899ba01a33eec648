import { expect, it } from 'vitest';
import { deepLinkPath, isActivePath, routeFor, startPath } from './routing.ts';

it.each([
  ['/hot', { view: 'hot' }], ['/', { view: 'hot' }], ['/nowhere', { view: 'hot' }],
  ['/groups', { view: 'groups' }], ['/play', { view: 'play' }], ['/notifications', { view: 'notifications' }],
  ['/settings', { view: 'settings' }], ['/shop', { view: 'shop' }], ['/login', { view: 'login' }], ['/profile', { view: 'profile' }],
  ['/messages', { view: 'messages', chatId: undefined }], ['/messages/42', { view: 'messages', chatId: 42n }],
  ['/messages/42/thread/7', { view: 'messages', chatId: 42n, threadId: 7n }],
  ['/g/cats', { view: 'group', slug: 'cats', chatId: undefined }],
  ['/g/cats/chat/18446744073709551615', { view: 'group', slug: 'cats', chatId: 18446744073709551615n }],
  ['/t/21', { view: 'post', postId: 58n }], ['/t/21/comments', { view: 'post', postId: 58n }],
  ['/t/2O1', { view: 'none', error: 'Invalid Base58 character: O' }],
  ['/t/0', { view: 'none', error: 'Invalid Base58 character: 0' }],
  ['/t/', { view: 'none', error: 'Empty post code' }], ['/t/jpXCZedGfVR', { view: 'none', error: 'Post code out of range: jpXCZedGfVR' }],
])('%s routes to %o', (path, route) => expect(routeFor(path)).toEqual(route));

it.each([
  ['qelt://open/messages/42', '/messages/42'], ['qelt://open/g/cats/chat/7', '/g/cats/chat/7'],
  ['qelt://open', null], ['not a url', null],
])('deep link %s opens %s', (url, path) => expect(deepLinkPath(url)).toBe(path));

it.each([['/g/cats', '/g/cats', true], ['/g/cats/chat/1', '/g/cats', true], ['/g/catsup', '/g/cats', false]])('%s is under %s: %s', (current, item, want) =>
  expect(isActivePath(current, item)).toBe(want));

it('starts on the stored path, else the hot feed', () => {
  expect(startPath({ getItem: () => null })).toBe('/hot');
  expect(startPath({ getItem: () => '/play' })).toBe('/play');
  expect(startPath(undefined)).toBe('/hot');
});

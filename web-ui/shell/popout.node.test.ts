import { describe, expect, it } from 'vitest';
import { popoutChatPath } from './popout.ts';

describe('popoutChatPath', () => {
  it.each([
    ['/messages/42', '?mode=popout', '/messages/42'],
    ['/messages/42', '?mode=popout&x=1', '/messages/42'],
    ['/messages/42', '', undefined],
    ['/messages/42', '?mode=main', undefined],
    ['/messages', '?mode=popout', undefined],
    ['/messages/4x2', '?mode=popout', undefined],
    ['/feed/42', '?mode=popout', undefined],
  ])('%s%s shows %s', (pathname, search, want) => {
    expect(popoutChatPath({ pathname, search })).toBe(want);
  });
});

// Which main view a current path shows, with its parameters. First match wins, by prefix.
import { codeToPostId } from '../shared/post-code.ts';

export const CURRENT_PATH_KEY = 'currentPath';
export const START_PATH = '/hot';

export type Route =
  | { view: 'post'; postId: bigint }
  | { view: 'none'; error: string }
  | { view: 'group'; slug: string; chatId?: bigint }
  | { view: 'hot' | 'groups' | 'play' | 'notifications' | 'settings' | 'shop' | 'login' | 'profile' }
  | { view: 'messages'; chatId?: bigint; threadId?: bigint };

const SIMPLE: ReadonlyArray<readonly [string, Route['view']]> = [
  ['/hot', 'hot'], ['/groups', 'groups'], ['/play', 'play'], ['/messages', 'messages'],
  ['/notifications', 'notifications'], ['/settings', 'settings'], ['/shop', 'shop'], ['/login', 'login'],
  ['/profile', 'profile'],
];

const MAX_U64 = (1n << 64n) - 1n;

function digitsToId(digits: string | undefined): bigint | undefined {
  if (!digits) return undefined;
  const id = BigInt(digits);
  return id <= MAX_U64 ? id : undefined;
}

export function routeFor(path: string): Route {
  if (path.startsWith('/t/')) {
    const code = path.slice(3).split(/[/?#]/)[0];
    try {
      return { view: 'post', postId: codeToPostId(code) };
    } catch (err) {
      return { view: 'none', error: (err as Error).message };
    }
  }
  if (path.startsWith('/g/')) {
    const rest = path.slice(3);
    const slug = rest.split('/')[0];
    const chat = /^[^/]*\/chat\/(\d+)/.exec(rest);
    return { view: 'group', slug, chatId: digitsToId(chat?.[1]) };
  }
  for (const [prefix, view] of SIMPLE) {
    if (!path.startsWith(prefix)) continue;
    if (view === 'messages') {
      const found = /^\/messages\/(\d+)(?:\/thread\/(\d+))?/.exec(path);
      const threadId = digitsToId(found?.[2]);
      return threadId === undefined ? { view, chatId: digitsToId(found?.[1]) } : { view, chatId: digitsToId(found?.[1]), threadId };
    }
    return { view } as Route;
  }
  return { view: 'hot' };
}

/** The path a qelt: link opens, or null when it names none. */
export function deepLinkPath(url: string): string | null {
  try {
    const path = new URL(url).pathname;
    return path === '' ? null : path;
  } catch {
    return null;
  }
}

/** An entry is active on its own path and anything below it. */
export function isActivePath(current: string, itemPath: string): boolean {
  return current === itemPath || current.startsWith(`${itemPath}/`);
}

/** Where navigation starts: the stored path, else the hot feed. */
export function startPath(storage: Pick<Storage, 'getItem'> | undefined): string {
  try {
    return storage?.getItem(CURRENT_PATH_KEY) || START_PATH;
  } catch {
    return START_PATH;
  }
}

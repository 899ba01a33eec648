import type { Registry } from '../registry.ts';
import * as authentication from './authentication.ts';
import * as avatars from './avatars.ts';
import * as calls from './calls.ts';
import * as clips from './clips.ts';
import * as composer from './composer.ts';
import * as feed from './feed.ts';
import * as games from './games.ts';
import * as groups from './groups.ts';
import * as messaging from './messaging.ts';
import * as metrics from './metrics.ts';
import * as notifications from './notifications.ts';
import * as posting from './posting.ts';
import * as relationships from './relationships.ts';
import * as shop from './shop.ts';
import * as social from './social.ts';
import * as threads from './threads.ts';
import * as uploads from './uploads.ts';
import * as users from './users.ts';

/** One module per catalogue category; a new category adds its module here. */
const modules = [authentication, users, groups, games, metrics, notifications, messaging, threads, clips, composer, social, relationships, feed, calls, avatars, shop, uploads, posting];

export function registerAll(registry: Registry): void {
  for (const m of modules) m.register(registry);
}

/** Live game events of one platform: match records by match, achievement grants by user. */
import { EventEmitter } from 'node:events';
import type { Platform } from '../platform.ts';
import type { WireRecord } from '../records.ts';

const emitters = new WeakMap<Platform, EventEmitter>();

function emitter(platform: Platform): EventEmitter {
  let found = emitters.get(platform);
  if (!found) {
    found = new EventEmitter();
    // Every open match view and achievement list is one listener.
    found.setMaxListeners(0);
    emitters.set(platform, found);
  }
  return found;
}

function on(platform: Platform, channel: string, listener: (value: WireRecord | WireRecord[]) => void): () => void {
  const events = emitter(platform);
  const safe = (value: WireRecord | WireRecord[]) => {
    try {
      listener(value);
    } catch (err) {
      // One broken socket must not keep the record from the others.
      console.error('game listener failed:', err);
    }
  };
  events.on(channel, safe);
  return () => void events.off(channel, safe);
}

export const onMatch = (platform: Platform, match: bigint, listener: (record: WireRecord) => void) =>
  on(platform, `match:${match}`, listener as (value: WireRecord | WireRecord[]) => void);

export const publishMatch = (platform: Platform, record: WireRecord) => void emitter(platform).emit(`match:${record.id as bigint}`, record);

export const onGrants = (platform: Platform, user: bigint, listener: (grants: WireRecord[]) => void) =>
  on(platform, `grants:${user}`, listener as (value: WireRecord | WireRecord[]) => void);

export const publishGrants = (platform: Platform, user: bigint, grants: WireRecord[]) => void emitter(platform).emit(`grants:${user}`, grants);

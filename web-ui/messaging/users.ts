// Participants fetched with the chat lists go into the entity store, so other views resolve them.
import type { ChatEntry } from '../foundation/operations.ts';
import type { EntityStore } from '../shared/entity-store.svelte.ts';

export function rememberUsers(store: Pick<EntityStore, 'users'>, entries: readonly ChatEntry[]): void {
  for (const entry of entries) for (const user of entry.users) if (!store.users.has(user.id)) store.users.set(user.id, user);
}

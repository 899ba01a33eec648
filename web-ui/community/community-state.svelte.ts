// State the group page shares with the sidebar's channel column and the dialogs mounted beside
// the app: which group's channels are loaded, and whether the create-group dialog is open.
import { apiClient } from '../foundation/api-client.ts';
import type { Chat, Group } from '../foundation/operations.ts';

class GroupChannels {
  /** The group whose channels these are (the group page sets it). */
  group = $state.raw<Group | null>(null);
  chats = $state.raw<Chat[]>([]);
  canManage = $state(false);
  loaded = $state(false);

  /** Loads the channels of `group`; a failure leaves none and no right to manage. */
  async load(group: Group): Promise<void> {
    if (this.group?.id !== group.id) {
      this.chats = [];
      this.canManage = false;
      this.loaded = false;
    }
    this.group = group;
    try {
      const reply = await apiClient.listGroupChats({ groupId: group.id });
      if (this.group?.id !== group.id) return;
      this.chats = reply.chats;
      this.canManage = reply.canManage === true;
    } catch (err) {
      console.error('Failed to load group chats:', err);
      if (this.group?.id !== group.id) return;
      this.chats = [];
      this.canManage = false;
    }
    this.loaded = true;
  }

  forget(): void {
    this.group = null;
    this.chats = [];
    this.canManage = false;
    this.loaded = false;
  }

  /** Whether the sidebar shows the channel column for `slug`: it has channels or the user may add one. */
  showsColumn(slug: string): boolean {
    const group = this.group;
    if (!group || !this.loaded || (group.slug !== slug && String(group.id) !== slug)) return false;
    return this.chats.length > 0 || this.canManage;
  }
}

export const groupChannels = new GroupChannels();

export const createGroupDialog = $state({ visible: false });

/** Counts the platform's "purchase complete" notifications of this session; the shop reloads on each. */
export const shopEvents = $state({ purchases: 0 });

/** Whether a social-stream notification tells of a finished purchase (it points at the shop). */
export function isPurchaseNotice(message: { event: string; data?: unknown }): boolean {
  return message.event === 'notification' && (message.data as { href?: unknown } | undefined)?.href === '/shop';
}

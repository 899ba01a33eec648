// The mention suggestion list: waits until the typing pauses, asks once for the newest query and
// drops answers to queries that are no longer being typed.
import { MENTION_MIN_QUERY, mentionInsert, type MentionKind, type TypedMention } from './composer-text.ts';

export interface Suggestion {
  key: string;
  kind: MentionKind;
  /** The shown name: a user's name or username, a group's name, a game's title. */
  label: string;
  /** The line under it: "@username" or the slug. */
  detail: string;
  /** What goes after the trigger when picked: a username or a slug. */
  insert: string;
  picture?: string;
}

export interface SuggestDeps {
  search(kind: MentionKind, prefix: string): Promise<Suggestion[]>;
  /** A query found no one (or failed): the typed mention is shown as incomplete. */
  missing(kind: MentionKind, query: string): void;
  setTimer(run: () => void, ms: number): unknown;
  clearTimer(timer: unknown): void;
}

/** Suggestions are asked for once the typing has paused this long. */
export const SUGGEST_DELAY_MS = 500;

export class MentionSuggester {
  open = $state(false);
  loading = $state(false);
  items = $state.raw<Suggestion[]>([]);
  selected = $state(0);
  mention = $state.raw<TypedMention | undefined>();

  private timer: unknown;
  private asked = 0;

  constructor(private readonly deps: SuggestDeps) {}

  /** The mention at the caret changed (or there is none). */
  update(mention: TypedMention | undefined): void {
    const same = mention && this.mention && mention.trigger === this.mention.trigger && mention.query === this.mention.query;
    if (same) return;
    this.mention = mention;
    this.cancelPending();
    if (!mention || mention.query.length < MENTION_MIN_QUERY) {
      this.close();
      return;
    }
    this.open = true;
    this.loading = true;
    const ticket = ++this.asked;
    this.timer = this.deps.setTimer(() => {
      this.timer = undefined;
      void this.ask(ticket, mention);
    }, SUGGEST_DELAY_MS);
  }

  private async ask(ticket: number, mention: TypedMention): Promise<void> {
    let items: Suggestion[] = [];
    try {
      items = await this.deps.search(mention.kind, mention.query);
    } catch (err) {
      console.error('Failed to load suggestions:', err);
    }
    if (ticket !== this.asked) return;
    this.loading = false;
    if (items.length === 0) {
      this.deps.missing(mention.kind, mention.query);
      this.close();
      return;
    }
    this.items = items;
    this.selected = 0;
  }

  private cancelPending(): void {
    if (this.timer !== undefined) this.deps.clearTimer(this.timer);
    this.timer = undefined;
  }

  /** Arrow keys: the selection wraps around at either end. */
  move(step: 1 | -1): void {
    if (this.items.length === 0) return;
    this.selected = (this.selected + step + this.items.length) % this.items.length;
  }

  /** The text that replaces the typed trigger and query, and how many characters that was. */
  pick(index = this.selected): { length: number; text: string } | undefined {
    const item = this.items[index];
    const mention = this.mention;
    if (!item || !mention) return undefined;
    this.close();
    this.mention = undefined;
    return { length: mention.length, text: mentionInsert(mention.trigger, item.insert) };
  }

  close(): void {
    this.cancelPending();
    // An answer still on its way is for a list nobody shows any more.
    this.asked++;
    this.open = false;
    this.loading = false;
    this.items = [];
    this.selected = 0;
  }

  /** Keys while the list is open: arrows move, Enter or Tab picks, Escape closes. */
  key(event: KeyboardEvent, apply: (pick: { length: number; text: string }) => void): boolean {
    if (!this.open) return false;
    if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
      this.move(event.key === 'ArrowDown' ? 1 : -1);
      return true;
    }
    if (event.key === 'Escape') {
      this.close();
      return true;
    }
    if ((event.key === 'Enter' || event.key === 'Tab') && this.items.length > 0) {
      const picked = this.pick();
      if (picked) apply(picked);
      return true;
    }
    return false;
  }
}

// What a poll message shows: its data from the message or the server, shares of the vote, whether
// it has ended, and how choosing options works. No components, no network.
import type { Poll } from '../../foundation/operations.ts';

export interface PollApi {
  getChatPoll(req: { messageId: bigint }): Promise<Poll>;
  voteChatPoll(req: { messageId: bigint; optionIds: number[] }): Promise<{ success?: boolean; options?: { id?: number; text?: string; votes?: number }[]; totalVotes?: number }>;
}

export interface PollOption {
  id: number;
  text: string;
  votes: number;
}

export interface PollView {
  question: string;
  options: PollOption[];
  totalVotes: number;
  multipleChoice: boolean;
  anonymous: boolean;
  expiresAt: Date | undefined;
  myVote: number[];
  hasVoted: boolean;
}

const count = (value: unknown): number => {
  const n = typeof value === 'bigint' ? Number(value) : typeof value === 'number' ? value : Number(value);
  return Number.isFinite(n) && n > 0 ? Math.floor(n) : 0;
};

/** Reads a poll from a message's metadata or a `getChatPoll` answer; undefined when it is no poll. */
export function readPoll(data: unknown): PollView | undefined {
  if (typeof data !== 'object' || data === null) return undefined;
  const poll = data as Partial<Poll> & Record<string, unknown>;
  if (typeof poll.question !== 'string' || !Array.isArray(poll.options)) return undefined;
  const options = poll.options
    .filter((o): o is { id: number; text: string; votes?: number } => typeof o === 'object' && o !== null && typeof o.text === 'string')
    .map((o) => ({ id: count(o.id), text: o.text, votes: count(o.votes) }));
  const raw: unknown = poll.expiresAt;
  const expires = typeof raw === 'string' ? new Date(raw) : raw instanceof Date ? raw : undefined;
  const myVote = Array.isArray(poll.myVote) ? poll.myVote.map(Number) : [];
  return {
    question: poll.question,
    options,
    totalVotes: count(poll.totalVotes),
    multipleChoice: poll.multipleChoice === true,
    anonymous: poll.anonymous === true,
    expiresAt: expires && !Number.isNaN(expires.getTime()) ? expires : undefined,
    myVote,
    hasVoted: poll.hasVoted === true || myVote.length > 0,
  };
}

/** Ended once its end time lies before now (the local clock). */
export function isExpired(poll: Pick<PollView, 'expiresAt'>, now = Date.now()): boolean {
  return poll.expiresAt !== undefined && poll.expiresAt.getTime() < now;
}

/** An option's share of the votes as a whole percent; 0 when nobody voted. */
export function percentOf(votes: number, total: number): number {
  return total > 0 ? Math.round((votes / total) * 100) : 0;
}

/** Choosing an option: toggles it; a single-choice poll keeps at most that one. */
export function toggleOption(selected: readonly number[], id: number, multipleChoice: boolean): number[] {
  if (selected.includes(id)) return selected.filter((s) => s !== id);
  return multipleChoice ? [...selected, id] : [id];
}

export const POLL_MIN_OPTIONS = 2;
export const POLL_MAX_OPTIONS = 10;

/** The create dialog's fields as the request wants them, or undefined while they do not make a poll. */
export function pollRequest(question: string, options: readonly string[]): { question: string; options: string[] } | undefined {
  const q = question.trim();
  const texts = options.map((o) => o.trim()).filter((o) => o !== '');
  const distinct = new Set(texts.map((o) => o.toLowerCase()));
  if (q === '' || q.length > 300 || texts.length < POLL_MIN_OPTIONS || texts.length > POLL_MAX_OPTIONS) return undefined;
  if (distinct.size !== texts.length || texts.some((o) => o.length > 100)) return undefined;
  return { question: q, options: texts };
}

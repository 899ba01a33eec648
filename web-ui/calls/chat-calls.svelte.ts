// The chat view's side of calls: the call running in the chat, the call open in its panel, and
// the split between call and messages.
import { apiClient } from '../foundation/api-client.ts';
import { get } from 'svelte/store';
import { getSocialStream } from '../foundation/social-stream.ts';
import { appToasts } from '../shared/app-toasts.svelte.ts';
import { t } from '../shell/phrasebook.ts';
import { callMedia } from './call-media.ts';
import { CallsUnsupportedError, clampSplit, concerns, knownCallAfter, SPLIT_START, toggleChat, type CallEventMessage, type Split } from './chat-call-logic.ts';

export interface OpenCall {
  token: string;
  url: string;
  roomName: string;
  displayName: string;
  withVideo: boolean;
  callId: bigint;
  isRejoin: boolean;
}

type CallsApi = Pick<typeof apiClient, 'listActiveCalls' | 'getCallToken'>;

export class ChatCalls {
  knownCallId = $state<bigint | undefined>();
  open = $state<OpenCall | undefined>();
  split = $state<Split>({ fraction: SPLIT_START, saved: SPLIT_START });
  readonly chatId: bigint;
  #api: CallsApi;

  #unsupported: () => void;

  /** `unsupported` tells the user when this app cannot hold a call at all. */
  constructor(chatId: bigint, api: CallsApi = apiClient, unsupported: () => void = () => appToasts.add({ type: 'error', text: get(t)('callUnsupported') })) {
    this.chatId = chatId;
    this.#api = api;
    this.#unsupported = unsupported;
  }

  /** Follows the chat's running call; returns the cleanup for unmount. */
  mount(): () => void {
    let live = true;
    this.#api
      .listActiveCalls({ callType: 'chat', referenceIds: [this.chatId] })
      .then(({ calls }) => {
        const call = calls.find((c) => c.referenceId === this.chatId);
        if (live && call) this.knownCallId = call.id;
      })
      .catch(() => {});
    const stream = getSocialStream();
    const remove = stream.subscribeCalls((message) => this.handle(message));
    return () => {
      live = false;
      remove();
    };
  }

  handle(message: CallEventMessage): void {
    if (!concerns(message, 'chat', this.chatId)) return;
    const known = knownCallAfter(this.knownCallId?.toString(), message);
    this.knownCallId = known === undefined ? undefined : BigInt(known);
  }

  start(call: OpenCall): void {
    this.open = call;
    this.knownCallId = call.callId;
  }

  /** Joins the running call as audio (banner and "Rejoin"); nothing while a call is open or none runs. */
  async rejoin(): Promise<void> {
    const callId = this.knownCallId;
    if (this.open || callId === undefined) return;
    try {
      if (!(await callMedia())) {
        this.#unsupported();
        throw new CallsUnsupportedError();
      }
      const token = await this.#api.getCallToken({ callType: 'chat', referenceId: this.chatId });
      if (this.open) return;
      this.open = { ...token, withVideo: false, callId, isRejoin: true };
    } catch (error) {
      console.error('Failed to rejoin call:', error);
    }
  }

  end(): void {
    this.open = undefined;
    this.split = { fraction: SPLIT_START, saved: this.split.saved };
  }

  setSplit(fraction: number): void {
    this.split = { ...this.split, fraction: clampSplit(fraction) };
  }

  toggleChat(): void {
    this.split = toggleChat(this.split);
  }
}

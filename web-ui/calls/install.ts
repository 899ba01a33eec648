// Voice and video calls have no page of their own: the call view opens over a chat. What is
// installed here is the page-long listener that announces calls others start.
import { get } from 'svelte/store';
import { apiClient } from '../foundation/api-client.ts';
import { getNativeAdapter, hasNativeAdapter } from '../foundation/native-adapter.ts';
import { getSocialStream } from '../foundation/social-stream.ts';
import { appToasts } from '../shared/app-toasts.svelte.ts';
import { avatarAddress } from '../shared/image-address.ts';
import { subscriptionListener, useListeners, type ShellListeners } from '../shell/listeners.ts';
import { navigation } from '../shell/navigation.svelte.ts';
import { isPopout } from '../shell/popout.ts';
import { t } from '../shell/phrasebook.ts';
import { notificationStyleStore } from '../shell/theme.svelte.ts';
import { isChatOnScreen } from '../notifications/text.ts';
import { callsSupported, type CallEventMessage } from './chat-call-logic.ts';
import { nativeCallMedia } from './call-media.ts';
import { incomingAction } from './incoming.ts';

let installed = false;

export function installCalls(): void {
  if (installed) return;
  installed = true;
  // Where the host holds a call's audio, a reload mid-call left that call running: end it.
  const host = nativeCallMedia();
  if (host && !callsSupported() && !isPopout()) void import('./native-room.ts').then(({ endLeftoverCall }) => endLeftoverCall(host));
  useListeners(callListener());
}

/** Announces calls others start, while someone is signed in. */
export function callListener(): ShellListeners {
  return subscriptionListener((user) => {
    const me = user.id?.toString();
    const stream = getSocialStream();
    const remove = stream.subscribeCalls((message) => void announce(message, me));
    return () => {
      remove();
      stream.unsubscribeCalls();
    };
  });
}

async function announce(message: CallEventMessage, me: string | undefined): Promise<void> {
  const action = incomingAction(message, {
    me,
    focused: typeof document !== 'undefined' && document.hasFocus(),
    onScreen: (chatId) => isChatOnScreen(navigation.path, BigInt(chatId)),
    style: notificationStyleStore.style,
    hasAdapter: hasNativeAdapter(),
  });
  if (action === 'none') return;
  const chatId = String(message.data?.referenceId);
  const callId = String(message.data?.callId);
  let name = '';
  let picture: string | null = null;
  try {
    const caller = await apiClient.getUser(BigInt(String(message.data?.userId)));
    name = caller.username;
    picture = avatarAddress(caller.profilePicture);
  } catch (error) {
    console.error('Failed to load the caller:', error);
  }
  const phrase = get(t);
  const text = phrase('callIncomingBody', { name });
  if (action === 'inApp') {
    appToasts.add({ type: 'notification', text, link: `/messages/${chatId}`, ...(picture ? { icon: picture } : {}) });
    return;
  }
  const adapter = getNativeAdapter();
  if (action === 'themed') {
    await adapter
      .showThemedToast({ id: `call-${callId}`, senderName: name, senderAvatar: picture, content: phrase('callIncomingTitle'), chatId })
      .catch((error: unknown) => console.error('Failed to show themed toast:', error));
  } else {
    await adapter.showNotification(phrase('callIncomingTitle'), text).catch((error: unknown) => console.error('Failed to show notification:', error));
  }
}

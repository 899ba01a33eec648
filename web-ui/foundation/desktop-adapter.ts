// The desktop adapter: every host feature the web UI uses, over the script API the desktop
// shell injects as `window.__QELT__`.
import type { CallMediaDevice, CallMediaJoin, MultiAccountStore, NativeAdapter, StoredAccount, ThemedToastRequest, UpdateInfo } from './native-adapter.ts';
import type { FetchImplementation } from './transport.ts';

/** `bytes` travel beside the arguments as they are (an upload's body): nothing encoded, no JSON. */
type Invoke = <T = unknown>(command: string, args?: Record<string, unknown>, bytes?: ArrayBuffer) => Promise<T>;

interface WindowHandle {
  minimize(): Promise<unknown>;
  maximize(): Promise<unknown>;
  unmaximize(): Promise<unknown>;
  isMaximized(): Promise<boolean>;
  close(): Promise<unknown>;
  startDragging(): Promise<unknown>;
}

/** The part of the injected script API the adapter relies on. */
export interface DesktopBridge {
  invoke: Invoke;
  event: { listen(event: string, handler: (event: { payload: unknown }) => void): Promise<() => void> };
  window: { getCurrent(): WindowHandle };
}

interface UpdaterCheck {
  rid: number;
  version: string;
  date?: string | null;
  body?: string | null;
}

export const UPDATE_CHECK_DELAY_MS = 10_000;

const cancelled = () => new DOMException('Request cancelled', 'AbortError');

function updateInfo(check: UpdaterCheck): UpdateInfo {
  const info: UpdateInfo = { version: check.version };
  if (check.body) info.notes = check.body;
  if (check.date) info.date = check.date;
  return info;
}

// Bodies from this size on go beside the command as raw bytes: no encoding, no JSON, but the ipc
// scheme's slower round trip. Smaller ones (every API call) ride in the command over the quick bridge,
// in base64, a third larger.
export const RAW_BODY_FROM = 64 * 1024;

function base64(bytes: Uint8Array): string {
  let text = '';
  for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(text);
}

// Statuses whose response must not carry a body.
const NULL_BODY_STATUSES = new Set([101, 103, 204, 205, 304]);

interface AnswerHead {
  status: number;
  statusText: string;
  url: string;
  headers: [string, string][];
  rid: number;
}

/**
 * The host's one-trip answer: the head as JSON behind its length (4 bytes, big-endian), the body so
 * far, and a last byte that is 1 when the body is complete.
 */
export function unpackHostAnswer(buffer: ArrayBuffer): { head: AnswerHead; body: Uint8Array; complete: boolean } {
  const bytes = new Uint8Array(buffer);
  const length = new DataView(buffer).getUint32(0);
  const head = JSON.parse(new TextDecoder().decode(bytes.subarray(4, 4 + length))) as AnswerHead;
  return { head, body: bytes.subarray(4 + length, bytes.length - 1), complete: bytes[bytes.length - 1] === 1 };
}

/** A fetch that runs in the host through its HTTP plug-in; answers carry every header, set-cookie included. */
export function createHostFetch(invoke: Invoke): FetchImplementation {
  return async (input, init = {}) => {
    const signal = init.signal ?? undefined;
    if (signal?.aborted) throw cancelled();
    const { maxRedirections, connectTimeout, proxy, danger, ...options } = init as RequestInit & Record<string, unknown>;
    const request = new Request(input, options);
    const buffer = await request.arrayBuffer();
    const headers = new Headers(request.headers);
    new Headers(init.headers).forEach((value, name) => headers.set(name, value));

    // One command prepares and sends the request and brings back the head with the body so far: a
    // small reply costs one round trip. Until its rid is known the request is cancelled by a tag.
    const raw = buffer.byteLength >= RAW_BODY_FROM;
    const cancelTag = signal ? crypto.randomUUID() : undefined;
    const cancelTagged = () => void invoke('plugin:http|fetch_cancel', { cancelTag }).catch(() => {});
    signal?.addEventListener('abort', cancelTagged, { once: true });
    let answer: ReturnType<typeof unpackHostAnswer>;
    try {
      answer = unpackHostAnswer(
        await invoke<ArrayBuffer>(
          'plugin:http|fetch',
          {
            clientConfig: {
              method: request.method,
              url: request.url,
              headers: [...headers.entries()].map(([name, value]) => [name, value]),
              data: buffer.byteLength && !raw ? base64(new Uint8Array(buffer)) : null,
              maxRedirections,
              connectTimeout,
              proxy,
              danger,
            },
            send: true,
            cancelTag,
          },
          raw ? buffer : undefined,
        ),
      );
    } catch (err) {
      throw signal?.aborted ? cancelled() : err;
    } finally {
      signal?.removeEventListener('abort', cancelTagged);
    }
    const { head, complete } = answer;
    const cancel = () => void invoke('plugin:http|fetch_cancel', { rid: head.rid }).catch(() => {});
    if (signal?.aborted) {
      if (!complete) cancel();
      throw cancelled();
    }

    let body: ReadableStream<Uint8Array> | null = null;
    if (!NULL_BODY_STATUSES.has(head.status)) {
      if (!complete) signal?.addEventListener('abort', cancel, { once: true });
      body = new ReadableStream<Uint8Array>({
        start(controller) {
          if (answer.body.length) controller.enqueue(answer.body);
          if (complete) return controller.close();
          signal?.addEventListener('abort', () => controller.error(cancelled()), { once: true });
        },
        async pull(controller) {
          if (signal?.aborted) return controller.error(cancelled());
          const chunk = new Uint8Array(await invoke<ArrayBuffer | number[]>('plugin:http|fetch_read_body', { rid: head.rid }));
          if (signal?.aborted) return;
          // The last byte says whether the body is complete; the rest is data.
          const done = chunk.length > 0 && chunk[chunk.length - 1] === 1;
          const data = chunk.subarray(0, Math.max(chunk.length - 1, 0));
          if (data.length) controller.enqueue(data);
          if (done || chunk.length === 0) {
            signal?.removeEventListener('abort', cancel);
            controller.close();
          }
        },
        cancel() {
          if (!complete) cancel();
        },
      });
    }

    // A response's own headers drop set-cookie, which the session capture needs: hand out a plain
    // Headers object with every pair as sent.
    const responseHeaders = new Headers();
    for (const [name, value] of head.headers) responseHeaders.append(name, value);
    // Response refuses informational statuses; build it as 200 and report the real one.
    const informational = head.status < 200;
    const response = new Response(body, { status: informational ? 200 : head.status, statusText: head.statusText, headers: responseHeaders });
    if (informational) Object.defineProperties(response, { status: { value: head.status }, ok: { value: false } });
    Object.defineProperty(response, 'headers', { value: responseHeaders });
    Object.defineProperty(response, 'url', { value: head.url });
    return response;
  };
}

/** Builds the adapter over the injected script API. */
export function createDesktopAdapter(bridge: DesktopBridge): NativeAdapter {
  const { invoke } = bridge;
  const current = () => bridge.window.getCurrent();
  const check = () => invoke<UpdaterCheck | null>('plugin:updater|check');

  return {
    getSession: () => invoke<string | null>('get_session'),
    setSession: async (sessionId: string) => { await invoke('set_session', { sessionId }); },
    clearSession: async () => { await invoke('clear_session'); },
    showNotification: async (title: string, body: string) => { await invoke('show_notification', { title, body }); },
    showThemedToast: async (toast: ThemedToastRequest) => {
      await invoke('show_themed_toast', {
        id: toast.id,
        senderName: toast.senderName,
        senderAvatar: toast.senderAvatar,
        content: toast.content,
        chatId: toast.chatId,
      });
    },
    hideToastOverlay: async () => { await invoke('hide_toast_overlay'); },
    updateTrayBadge: async (unreadMessages: number, unreadNotifications: number) => {
      await invoke('update_tray_badge', { unreadMessages, unreadNotifications });
    },
    minimizeToTray: async () => { await invoke('minimize_to_tray'); },
    minimizeWindow: async () => { await current().minimize(); },
    maximizeWindow: async () => { await current().maximize(); },
    unmaximizeWindow: async () => { await current().unmaximize(); },
    isMaximized: () => current().isMaximized(),
    closeWindow: async () => { await current().close(); },
    startDrag: async () => { await current().startDragging(); },
    onDeepLink: (callback: (url: string) => void) => bridge.event.listen('deep-link', (event) => callback(event.payload as string)),
    getAccounts: () => invoke<MultiAccountStore>('get_accounts'),
    setAccounts: async (accountsData: MultiAccountStore) => { await invoke('set_accounts', { accountsData }); },
    addAccount: (account: StoredAccount) => invoke<MultiAccountStore>('add_account', { account }),
    removeAccount: (userId: string) => invoke<MultiAccountStore>('remove_account', { userId }),
    switchAccount: (userId: string) => invoke<string | null>('switch_account', { userId }),
    getActiveAccount: () => invoke<StoredAccount | null>('get_active_account'),
    markAccountExpired: async (userId: string) => { await invoke('mark_account_expired', { userId }); },
    updateAccountSession: async (userId: string, sessionId: string) => {
      await invoke('update_account_session', { userId, sessionId });
    },
    async checkForUpdate() {
      try {
        const update = await check();
        return update ? updateInfo(update) : null;
      } catch {
        return null;
      }
    },
    async downloadUpdate() {
      const update = await check();
      if (update) await invoke('plugin:updater|download_and_install', { rid: update.rid });
    },
    installUpdate: async () => { await invoke('plugin:process|restart'); },
    onUpdateAvailable(callback: (update: UpdateInfo) => void) {
      let stopped = false;
      // One delayed check per subscription: the app has settled by then, and there is no re-check.
      const run = async () => {
        if (stopped) return;
        try {
          const update = await check();
          if (update && !stopped) callback(updateInfo(update));
        } catch {
          // An unreachable update server is not the user's problem.
        }
      };
      const timer = setTimeout(() => void run(), UPDATE_CHECK_DELAY_MS);
      return () => {
        stopped = true;
        clearTimeout(timer);
      };
    },
    onUpdateDownloaded: () => () => {},
    beginMediaCapture: async (reason: 'call' | 'recording') => { await invoke('begin_media_capture', { reason }); },
    endMediaCapture: async (reason: 'call' | 'recording') => { await invoke('end_media_capture', { reason }); },
    popOutChat: async (chatId: string) => { await invoke('pop_out_chat', { chatId }); },
    callMedia: {
      status: () => invoke<{ available: boolean; reason?: string }>('call_media_status'),
      join: async (request: CallMediaJoin) => { await invoke('call_media_join', { ...request }); },
      leave: async () => { await invoke('call_media_leave'); },
      setMuted: async (muted: boolean) => { await invoke('call_media_set_muted', { muted }); },
      setVolume: async (identity: string, volume: number) => { await invoke('call_media_set_volume', { identity, volume }); },
      devices: () => invoke<{ inputs: CallMediaDevice[]; outputs: CallMediaDevice[] }>('call_media_devices'),
      selectDevice: async (kind: 'audioinput' | 'audiooutput', id: string) => { await invoke('call_media_select_device', { kind, id }); },
      onEvent: (listener: (event: unknown) => void) => bridge.event.listen('call-media', (event) => listener(event.payload)),
    },
  };
}

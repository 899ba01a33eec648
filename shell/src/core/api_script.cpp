/*
 * Supplies the page-side API script and the per-window prelude that must run before it. The
 * prelude sets window.__QELT_INTERNALS__ to the window's label and invoke key. The script reads
 * those, replaces the internals with a frozen object holding only dispatch, and defines a frozen
 * window.__QELT__. Commands go through a bridge event when something cancels it, otherwise as a
 * POST to the ipc scheme carrying the key. Host events arrive as evaluated scripts that call
 * dispatch. Without the prelude, or when __QELT__ already exists, the script returns without
 * defining anything.
 */
#include "core/api_script.hpp"

#include "shell/result.hpp"

namespace shell {

// Returns a view of a static string that lives for the whole program. The app hashes this exact
// text for script-src, so any edit to the script changes that hash.
std::string_view core_api_script() {
  // Inside the script, viaBridge sends a cancelable event and takes an uncancelled one to mean no
  // bridge, which falls back to fetch. Calls that carry bytes always use fetch, with &b= giving
  // the argument text's byte length (args {} gives &b=2). A bridge reply's id header is paired
  // with the payload event that follows it. Status outside 200..299 throws the payload, and binary
  // payloads are base64-decoded into an ArrayBuffer. listen records its handler before asking the
  // host, and removes it again if the host refuses.
  static constexpr std::string_view kScript = R"JS((() => {
  const internals = window.__QELT_INTERNALS__;
  if (!internals || window.__QELT__) return;
  const { key, label } = internals;

  // The quick path: the platform's bridge (where there is one) hears a "qelt:ipc" event (text: a
  // header line of JSON, then the body), sends the command on with this frame's origin, and answers
  // with a "qelt:ipc-reply" event ([id, status, binary]) followed at once by a "qelt:ipc-payload"
  // event with the payload text. Without a bridge, commands are POSTed to the ipc scheme.
  const dispatchEvent = EventTarget.prototype.dispatchEvent.bind(window);
  const replies = new Map();
  let nextCall = 1;
  let answering;  // the reply whose payload comes next
  window.addEventListener('qelt:ipc-reply', (event) => {
    let head;
    try {
      head = typeof event.detail === 'string' && JSON.parse(event.detail);
    } catch {
      return;
    }
    const done = Array.isArray(head) && replies.get(head[0]);
    if (!done) return;
    event.stopImmediatePropagation();
    replies.delete(head[0]);
    answering = (payload) => done([head[1], head[2], payload]);
  }, true);
  window.addEventListener('qelt:ipc-payload', (event) => {
    const done = answering;
    if (!done || typeof event.detail !== 'string') return;
    event.stopImmediatePropagation();
    answering = undefined;
    done(event.detail);
  }, true);
  function viaBridge(cmd, body) {
    const id = nextCall++;
    const reply = new Promise((resolve) => replies.set(id, resolve));
    const event = new CustomEvent('qelt:ipc', {
      detail: JSON.stringify([id, String(cmd), key]) + '\n' + body,
      cancelable: true,
    });
    if (dispatchEvent(event)) {  // nobody took it: no bridge in this page
      replies.delete(id);
      return undefined;
    }
    return reply;
  }

  // Raw bytes beside the arguments (an upload's body) go over the ipc scheme as they are: the POST
  // body is the argument text, whose length the query names, then the bytes. Nothing is encoded.
  function withBytes(body, bytes) {
    const view = ArrayBuffer.isView(bytes) ? new Uint8Array(bytes.buffer, bytes.byteOffset, bytes.byteLength)
      : new Uint8Array(bytes);
    const text = new TextEncoder().encode(body);
    const joined = new Uint8Array(text.length + view.length);
    joined.set(text);
    joined.set(view, text.length);
    return { query: '&b=' + text.length, body: joined };
  }

  async function invoke(cmd, args = {}, bytes) {
    let body = JSON.stringify(args ?? {});
    let query = '';
    if (bytes !== undefined && bytes !== null) ({ query, body } = withBytes(body, bytes));
    const bridged = query ? undefined : viaBridge(cmd, body);
    if (bridged) {
      const [status, binary, payload] = await bridged;
      if (status < 200 || status > 299) throw payload;
      if (binary) {
        return Uint8Array.fromBase64 ? Uint8Array.fromBase64(payload).buffer
          : Uint8Array.from(atob(payload), (c) => c.charCodeAt(0)).buffer;
      }
      return payload === '' ? null : JSON.parse(payload);
    }
    let response;
    try {
      response = await fetch('ipc://localhost/' + encodeURIComponent(cmd) + '?k=' + key + query, { method: 'POST', body });
    } catch (err) {
      throw 'IPC unavailable: ' + err;
    }
    if (response.ok && response.headers.get('Content-Type') === 'application/octet-stream') {
      return await response.arrayBuffer();
    }
    const text = await response.text();
    if (!response.ok) throw text;
    return text === '' ? null : JSON.parse(text);
  }

  const listeners = new Map();
  let nextId = 1;
  async function listen(event, handler) {
    const id = nextId++;
    if (!listeners.has(event)) listeners.set(event, new Map());
    listeners.get(event).set(id, handler);
    try {
      await invoke('plugin:event|listen', { event, handler: id });
    } catch (err) {
      listeners.get(event).delete(id);
      throw err;
    }
    return () => unlisten(event, id);
  }
  async function unlisten(event, id) {
    const handlers = listeners.get(event);
    if (!handlers || !handlers.delete(id)) return;
    await invoke('plugin:event|unlisten', { event, eventId: id });
  }
  async function once(event, handler) {
    const stop = await listen(event, (e) => { stop(); handler(e); });
    return stop;
  }
  const emit = (event, payload) => invoke('plugin:event|emit', { event, payload: payload ?? null });
  const emitTo = (target, event, payload) =>
    invoke('plugin:event|emit_to', { target, event, payload: payload ?? null });
  const dispatch = (event, payload) => {
    const handlers = listeners.get(event);
    if (!handlers) return;
    for (const [id, handler] of [...handlers]) {
      try { handler({ event, id, payload }); } catch (err) { console.error(err); }
    }
  };
  // The key stays in this closure: the page's globals keep only the way in for the host's events.
  Object.defineProperty(window, '__QELT_INTERNALS__', {
    value: Object.freeze({ dispatch }),
    enumerable: false,
    configurable: false,
    writable: false,
  });

  const windowOps = ['show', 'hide', 'close', 'minimize', 'maximize', 'unmaximize', 'set_focus', 'start_dragging',
    'internal_toggle_maximize', 'is_visible', 'is_focused', 'is_maximized', 'is_minimized', 'is_fullscreen',
    'is_decorated', 'is_resizable', 'is_maximizable', 'is_minimizable', 'is_closable', 'is_enabled',
    'is_always_on_top', 'inner_size', 'outer_size', 'inner_position', 'outer_position', 'scale_factor', 'title',
    'theme', 'current_monitor'];
  const camel = (name) => name.replace(/_([a-z])/g, (_, c) => c.toUpperCase());
  function windowHandle(target) {
    const handle = { label: target };
    for (const op of windowOps) handle[camel(op)] = () => invoke('plugin:window|' + op, { label: target });
    handle.toggleMaximize = handle.internalToggleMaximize;
    handle.listen = listen;
    return Object.freeze(handle);
  }

  Object.defineProperty(window, '__QELT__', {
    value: Object.freeze({
      invoke,
      event: Object.freeze({ listen, unlisten, once, emit, emitTo }),
      window: Object.freeze({
        getCurrent: () => windowHandle(label),
        getByLabel: (target) => windowHandle(target),
        primaryMonitor: () => invoke('plugin:window|primary_monitor', {}),
        availableMonitors: () => invoke('plugin:window|available_monitors', {}),
      }),
      label,
    }),
    enumerable: false,
    configurable: false,
    writable: false,
  });
})();
)JS";
  // Window handles call plugin:window|<op> with the target label, and toggleMaximize is another
  // name for internal_toggle_maximize. getByLabel accepts any label; the page-side code checks
  // none.
  return kScript;
}

// Builds the first statement of each window's injected script. Label and key go through JSON
// serialisation, so quotes or backslashes in a label still give a valid JavaScript literal. For
// example, label main and key ab12 give window.__QELT_INTERNALS__={"key":"ab12","label":"main"};
// because the object's keys come out sorted.
std::string window_prelude(const std::string& label, const std::string& invoke_key) {
  Json internals{{"label", label}, {"key", invoke_key}};
  return "window.__QELT_INTERNALS__=" + internals.dump() + ";\n";
}

}  // namespace shell

// The two custom schemes: app://localhost/ serves the pages, ipc://localhost/<command> carries commands.
// Commands also travel over a script message handler, which skips WebKit's resource loading and so
// answers in a fraction of the time; both arrive at the same checks in App::handle_ipc.
#include "platform/gtk/schemes.hpp"

#include <libsoup/soup.h>
#include <spdlog/spdlog.h>
#include <strings.h>

#include <algorithm>
#include <atomic>
#include <expected>
#include <functional>

#include "core/crypto.hpp"

namespace shell::gtk {
namespace {

bool same_name(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

// Hands `response` to WebKit. The body moves into the stream without a copy.
void finish(WebKitURISchemeRequest* request, HttpResponse response, bool cors) {
  auto* body = new std::string(std::move(response.body));
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer data) { delete static_cast<std::string*>(data); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* reply =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(reply, response.status, soup_status_get_phrase(response.status));

  // Content-Type must sit among the headers: once headers are set, fetch() no longer sees the
  // separately given content type.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  bool has_cors = false;
  for (const auto& [name, value] : response.headers) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
    if (same_name(name, "Content-Type")) webkit_uri_scheme_response_set_content_type(reply, value.c_str());
    if (same_name(name, "Access-Control-Allow-Origin")) has_cors = true;
  }
  if (cors && !has_cors) soup_message_headers_append(headers, "Access-Control-Allow-Origin", kAppOrigin);
  webkit_uri_scheme_response_set_http_headers(reply, headers);  // takes the headers

  webkit_uri_scheme_request_finish_with_response(request, reply);
  g_object_unref(reply);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

HttpResponse text(int status, std::string message) {
  return {status, {{"Content-Type", "text/plain; charset=utf-8"}}, std::move(message)};
}

std::string host_of(WebKitURISchemeRequest* request) {
  GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_ENCODED, nullptr);
  if (!uri) return {};
  std::string host = g_uri_get_host(uri) ? g_uri_get_host(uri) : "";
  g_uri_unref(uri);
  return host;
}

void serve_app(WebKitURISchemeRequest* request, gpointer data) {
  auto& runtime = *static_cast<Runtime*>(data);
  if (host_of(request) != "localhost") {
    finish(request, text(404, "Not found"), false);
    return;
  }
  const char* path = webkit_uri_scheme_request_get_path(request);
  finish(request, runtime.handler->serve_asset(path && *path ? path : "/"), false);
}

// The query: the invoke key as "k", and, for a command with raw bytes, the length of its argument
// text as "b".
struct IpcQuery {
  std::string key;
  std::optional<size_t> text_length;
};

IpcQuery query_of(WebKitURISchemeRequest* request) {
  IpcQuery out;
  GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_ENCODED_QUERY, nullptr);
  if (!uri) return out;
  if (const char* query = g_uri_get_query(uri)) {
    if (GHashTable* params = g_uri_parse_params(query, -1, "&", G_URI_PARAMS_NONE, nullptr)) {
      if (auto* value = static_cast<const char*>(g_hash_table_lookup(params, "k"))) out.key = value;
      if (auto* value = static_cast<const char*>(g_hash_table_lookup(params, "b"))) {
        char* end = nullptr;
        guint64 n = g_ascii_strtoull(value, &end, 10);
        if (*value && end && !*end && n <= kMaxIpcBody) out.text_length = n;
        else out.text_length = kMaxIpcBody + 1;  // refused below as too large
      }
      g_hash_table_unref(params);
    }
  }
  g_uri_unref(uri);
  return out;
}

enum class Read { done, failed, too_large };

// Appends up to `limit` bytes of `stream` to the empty `into`, reading straight into its end in large
// steps. The body is in memory: this does not block.
Read read_into(GInputStream* stream, std::string& into, size_t limit) {
  constexpr size_t kStep = size_t{1} << 20;
  for (;;) {
    size_t at = into.size();
    size_t want = std::min(kStep, limit + 1 - at);
    into.resize(at + want);
    GError* error = nullptr;
    gssize n = g_input_stream_read(stream, into.data() + at, want, nullptr, &error);
    if (n < 0) {
      spdlog::error("could not read an IPC body: {}", error->message);
      g_error_free(error);
      return Read::failed;
    }
    into.resize(at + static_cast<size_t>(n));
    if (n == 0) return Read::done;
    if (into.size() > limit) return Read::too_large;
  }
}

// The POST body: the argument text, then, when the query names its length, the raw bytes after it.
struct IpcBody {
  std::string text;
  std::optional<std::string> bytes;
};

std::expected<IpcBody, HttpResponse> body_of(WebKitURISchemeRequest* request, std::optional<size_t> text_length) {
  IpcBody body;
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  if (!stream) return body;
  auto read = Read::too_large;
  if (!text_length) {
    read = read_into(stream, body.text, kMaxIpcBody);
  } else if (*text_length <= kMaxIpcBody) {
    body.text.resize(*text_length);
    gsize got = 0;
    read = g_input_stream_read_all(stream, body.text.data(), body.text.size(), &got, nullptr, nullptr) &&
                   got == body.text.size()
               ? read_into(stream, body.bytes.emplace(), kMaxIpcBytes)
               : Read::failed;
  }
  g_object_unref(stream);
  if (read == Read::too_large) return std::unexpected(text(413, "IPC refused: the request body is too large"));
  if (read == Read::failed) return std::unexpected(text(400, "Could not read the request body"));
  return body;
}

// One command in flight. Whoever answers, from whatever thread, WebKit hears it on the main thread,
// exactly once; a reply that never comes turns into an error instead of a request that hangs. `send`
// owns what it answers through and runs once, on the main thread.
class PendingReply {
 public:
  using Send = std::function<void(HttpResponse)>;
  PendingReply(Send send, std::shared_ptr<TaskQueue> tasks)
      : send_(std::move(send)), tasks_(std::move(tasks)) {}
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;
  ~PendingReply() {
    if (!answered_.exchange(true)) deliver(text(500, "The command gave no reply"));
  }

  void answer(HttpResponse response) {
    if (answered_.exchange(true)) return;
    deliver(std::move(response));
  }

  static Responder responder(std::shared_ptr<PendingReply> pending) {
    return [pending = std::move(pending)](HttpResponse response) { pending->answer(std::move(response)); };
  }

 private:
  void deliver(HttpResponse response) {
    if (tasks_->is_main_thread()) return send_(std::move(response));
    tasks_->post(
        [send = std::move(send_), response = std::move(response)]() mutable { send(std::move(response)); });
  }

  Send send_;
  std::shared_ptr<TaskQueue> tasks_;
  std::atomic<bool> answered_{false};
};

void serve_ipc(WebKitURISchemeRequest* request, gpointer data) {
  auto& runtime = *static_cast<Runtime*>(data);
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (!method || std::string_view(method) != "POST") {
    finish(request, text(405, "Commands are sent with POST"), true);
    return;
  }
  const std::string* label = runtime.label_of(webkit_uri_scheme_request_get_web_view(request));
  if (!label) {
    finish(request, text(403, "The request came from no known window"), true);
    return;
  }
  const char* path = webkit_uri_scheme_request_get_path(request);
  char* command = g_uri_unescape_string(path && *path == '/' ? path + 1 : "", nullptr);
  if (!command) {  // an escaped NUL or a malformed escape
    finish(request, text(400, "Malformed command name"), true);
    return;
  }
  std::string origin;
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    if (const char* sent = soup_message_headers_get_one(headers, "Origin")) origin = sent;
  }
  // Refused before its body is read: this WebKit ends the whole process reading a Blob body, and
  // only the app's own page (which never sends one) may get that far.
  if (origin != kAppOrigin) {
    spdlog::warn("refused IPC {} from origin '{}'", command, origin);
    g_free(command);
    finish(request, text(403, "IPC refused: the request did not come from the app's own origin"), true);
    return;
  }
  auto query = query_of(request);
  auto body = body_of(request, query.text_length);
  if (!body) {
    g_free(command);
    finish(request, std::move(body.error()), true);
    return;
  }

  IpcRequest ipc;
  ipc.window = *label;
  ipc.origin = std::move(origin);
  ipc.command = command;
  g_free(command);
  ipc.body = std::move(body->text);
  ipc.bytes = std::move(body->bytes);
  ipc.invoke_key = std::move(query.key);

  g_object_ref(request);
  auto pending = std::make_shared<PendingReply>(
      [request](HttpResponse response) {
        finish(request, std::move(response), true);
        g_object_unref(request);
      },
      runtime.tasks);
  runtime.handler->handle_ipc(std::move(ipc), PendingReply::responder(std::move(pending)));
}

// A command the bridge sent as [command, key, body, origin of the sending frame]. The bridge hears
// [status, binary, payload]: payload is the reply text, or the bytes in base64 when binary is true.
void send_reply(WebKitScriptMessageReply* reply, JSCContext* context, const HttpResponse& response) {
  bool binary = false;
  for (const auto& [name, value] : response.headers)
    if (same_name(name, "Content-Type") && value == "application/octet-stream") binary = true;
  // Replies cross back as JSON-like values only (an ArrayBuffer arrives empty), so bytes go as base64.
  std::string encoded;
  if (binary) encoded = base64_encode_bulk(response.body);
  const std::string& body = binary ? encoded : response.body;
  GBytes* bytes = g_bytes_new_static(body.data(), body.size());
  JSCValue* payload = jsc_value_new_string_from_bytes(context, bytes);
  g_bytes_unref(bytes);
  GPtrArray* items = g_ptr_array_new_with_free_func(g_object_unref);
  g_ptr_array_add(items, jsc_value_new_number(context, response.status));
  g_ptr_array_add(items, jsc_value_new_boolean(context, binary));
  g_ptr_array_add(items, payload);
  JSCValue* value = jsc_value_new_array_from_garray(context, items);
  webkit_script_message_reply_return_value(reply, value);
  g_object_unref(value);
  g_ptr_array_unref(items);
}

struct MessageChannel {
  Runtime* runtime;
  WebKitWebView* view;
};

std::optional<std::string> string_at(JSCValue* array, guint index) {
  JSCValue* item = jsc_value_object_get_property_at_index(array, index);
  std::optional<std::string> result;
  if (jsc_value_is_string(item)) {
    GBytes* bytes = jsc_value_to_string_as_bytes(item);
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    result.emplace(data ? data : "", size);
    g_bytes_unref(bytes);
  }
  g_object_unref(item);
  return result;
}

gboolean on_ipc_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                        gpointer data) {
  auto& channel = *static_cast<MessageChannel*>(data);
  webkit_script_message_reply_ref(reply);
  JSCContext* context = JSC_CONTEXT(g_object_ref(jsc_value_get_context(message)));
  auto pending = std::make_shared<PendingReply>(
      [reply, context](const HttpResponse& response) {
        send_reply(reply, context, response);
        webkit_script_message_reply_unref(reply);
        g_object_unref(context);
      },
      channel.runtime->tasks);
  const std::string* label = channel.runtime->label_of(channel.view);
  if (!label) {
    pending->answer(text(403, "The request came from no known window"));
    return TRUE;
  }
  std::optional<std::string> command, key, body, origin;
  if (jsc_value_is_array(message)) {
    command = string_at(message, 0);
    key = string_at(message, 1);
    body = string_at(message, 2);
    origin = string_at(message, 3);
  }
  if (!command || !key || !body || !origin) {
    pending->answer(text(400, "Malformed command message"));
    return TRUE;
  }
  IpcRequest ipc;
  ipc.window = *label;
  ipc.origin = std::move(*origin);
  ipc.command = std::move(*command);
  ipc.body = std::move(*body);
  ipc.invoke_key = std::move(*key);
  channel.runtime->handler->handle_ipc(std::move(ipc), PendingReply::responder(std::move(pending)));
  return TRUE;
}

}  // namespace

void register_schemes(Runtime& runtime) {
  webkit_web_context_register_uri_scheme(runtime.context, "app", serve_app, &runtime, nullptr);
  webkit_web_context_register_uri_scheme(runtime.context, "ipc", serve_ipc, &runtime, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(runtime.context);
  // Secure: a secure context for the pages, and no mixed-content block on commands. CORS-enabled:
  // module scripts and cross-scheme fetch. Never "local" for ipc: such requests stop working.
  for (const char* scheme : {"app", "ipc"}) {
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
  }
}

// Runs in every frame, in the handler's own world. Requests and replies cross between the worlds as
// text, which needs no copying of objects between them: a request is a header line of JSON and the
// body; a reply is its header ([id, status, binary]) in one event and its payload, untouched, in the
// next (a large body is never copied into a joined string).
constexpr std::string_view kBridgeScript = R"JS((() => {
  const channel = window.webkit.messageHandlers.qelt;
  const answer = (id, status, binary, payload) => {
    window.dispatchEvent(new CustomEvent('qelt:ipc-reply', { detail: JSON.stringify([id, status, binary]) }));
    window.dispatchEvent(new CustomEvent('qelt:ipc-payload', { detail: String(payload) }));
  };
  window.addEventListener('qelt:ipc', (event) => {
    const detail = event.detail;
    if (typeof detail !== 'string') return;
    const cut = detail.indexOf('\n');
    let head;
    try {
      head = cut > 0 && JSON.parse(detail.slice(0, cut));
    } catch {
      return;
    }
    if (!Array.isArray(head)) return;
    event.stopImmediatePropagation();
    event.preventDefault();  // tells the sender that the bridge took it
    const [id, command, key] = head;
    channel.postMessage([String(command), String(key), detail.slice(cut + 1), self.origin]).then(
      ([status, binary, payload]) => answer(id, status, binary, payload),
      (err) => answer(id, 0, false, 'IPC unavailable: ' + err));
  }, true);
})();
)JS";

void attach_ipc_channel(Runtime& runtime, WebKitUserContentManager* content, WebKitWebView* view) {
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kIpcHandler, kIpcWorld);
  WebKitUserScript* bridge = webkit_user_script_new_for_world(
      std::string(kBridgeScript).c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kIpcWorld, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, bridge);
  webkit_user_script_unref(bridge);
  g_signal_connect_data(
      content, (std::string("script-message-with-reply-received::") + kIpcHandler).c_str(),
      G_CALLBACK(on_ipc_message), new MessageChannel{&runtime, view},
      [](gpointer data, GClosure*) { delete static_cast<MessageChannel*>(data); }, GConnectFlags{});
}

}  // namespace shell::gtk

/*
 * Implements App as the backend's request handler: it starts the backend, creates the configured
 * windows, serves embedded assets with a content policy, and routes IPC. An IPC request is checked
 * for origin, the window's invoke key and size, then parsed and dispatched on a worker. There,
 * each host or plug-in command is first checked against the window's capabilities. Listeners, held
 * events, invoke keys and capture grants sit in per-window maps behind mutexes because workers
 * reach them. Event delivery and capture shutdown are posted to the main thread.
 */
#include "shell/app.hpp"

#include <sys/stat.h>

#include <chrono>
#include <future>
#include <thread>

#include <spdlog/spdlog.h>

#include "core/api_script.hpp"
#include "core/crypto.hpp"
#include "core/json_depth.hpp"
#include "core/worker_pool.hpp"
#include "core/window_commands.hpp"

namespace shell {
namespace {

constexpr std::string_view kAppOrigin = "app://localhost";
// Text in served HTML that is replaced by a fresh nonce for each response (see stamp_nonce).
constexpr std::string_view kNoncePlaceholder = "__QELT_NONCE__";
// Together these let allow_navigation open at most three external links in any one-second span; a
// fourth inside that second is dropped.
constexpr auto kBrowserOpenWindow = std::chrono::seconds(1);
constexpr size_t kBrowserOpensPerWindow = 3;

HttpResponse text_response(int status, std::string body) {
  return {status, {{"Content-Type", "text/plain; charset=utf-8"}}, std::move(body)};
}

// Compact output (indent -1) with non-ASCII left unescaped. It serves both Json and OrderedJson,
// and the latter keeps a payload's key order.
template <class J>
std::string to_json_text(const J& value) {
  // Invalid UTF-8 from a command must not turn into an exception on the way out.
  return value.dump(-1, ' ', false, J::error_handler_t::replace);
}

// Replaces each nonce placeholder and reports whether a <style> element carried one.
bool stamp_nonce(std::string& html, const std::string& nonce) {
  bool style = false;
  // The search resumes after the inserted nonce, so inserted text is never rescanned. A
  // placeholder counts as a style one when the nearest '<' before it opens "style": <style
  // nonce="__QELT_NONCE__"> sets the flag, <script nonce=...> does not.
  for (size_t at = html.find(kNoncePlaceholder); at != std::string::npos;
       at = html.find(kNoncePlaceholder, at + nonce.size())) {
    auto open = html.rfind('<', at);
    if (open != std::string::npos && html.compare(open + 1, 5, "style") == 0) style = true;
    html.replace(at, kNoncePlaceholder.size(), nonce);
  }
  return style;
}

}  // namespace

// Builds the combined injected script: the core API, then each plug-in's non-empty script,
// separated by newlines. In step it builds the space-separated sha256 sources for script-src, so
// every injected script stays allowed. Plug-in commands go into tables keyed by plug-in name, so
// two plug-ins with the same name share one table.
App::App(Parts parts, Context context)
    : backend_(std::move(parts.backend)),
      context_(std::move(context)),
      plugins_(std::move(parts.plugins)),
      state_(std::move(parts.state)),
      host_commands_(std::move(parts.host_commands)),
      setup_(std::move(parts.setup)),
      window_event_handlers_(std::move(parts.window_event_handlers)),
      data_dir_(std::move(parts.data_dir)),
      automation_id_(std::move(parts.automation_id)),
      workers_(std::make_unique<WorkerPool>(parts.workers)) {
  init_script_ = std::string(core_api_script());
  script_hashes_ = "'sha256-" + sha256_base64(core_api_script()) + "'";
  for (auto& plugin : plugins_) {
    plugin->register_commands(plugin_commands_[plugin->name()]);
    if (auto script = plugin->init_script(); !script.empty()) {
      init_script_ += "\n" + script;
      script_hashes_ += " 'sha256-" + sha256_base64(script) + "'";
    }
  }
}

App::~App() {
  // Workers may still hold tasks that reach into the app: stop them before anything else goes.
  workers_.reset();
}

// Creates the data directory if it is missing and makes it owner-only (0700); an existing
// directory keeps its mode, and errors are ignored. Returns 1 if the backend cannot start. Inside
// the loop, set-up runs plug-in setups in order, then setup hooks, then each configured window.
// The first failure stops the chain and its text goes back to the backend as the Status.
int App::run() {
  if (!data_dir_.empty()) {
    std::error_code ec;
    if (!std::filesystem::exists(data_dir_, ec)) {
      std::filesystem::create_directories(data_dir_, ec);
      if (!ec) ::chmod(data_dir_.c_str(), 0700);
    }
  }
  BackendOptions options{context_.identity.product_name, context_.identity.identifier, automation_id_, data_dir_,
                         context_.default_window_icon, render_policy(context_.content_policy)};
  if (auto ok = backend_->init(*this, options); !ok) {
    spdlog::error("failed to start the platform backend: {}", ok.error());
    return 1;
  }
  int code = backend_->run([this]() -> Status {
    for (auto& plugin : plugins_) {
      if (auto ok = plugin->setup(*this); !ok) return fail("plugin " + plugin->name() + ": " + ok.error());
    }
    for (auto& hook : setup_) {
      if (auto ok = hook(*this); !ok) return ok;
    }
    for (const auto& config : context_.windows) {
      if (auto made = create_window(config); !made) return fail(made.error());
    }
    return {};
  });
  // Runs once per plug-in, after the loop has ended and before pending work is drained.
  for (auto& plugin : plugins_) plugin->on_exit(*this);
  // Commands still running may be waiting on the main thread: serve them until the workers are idle
  // (bounded, so a stuck command cannot keep a quitting app alive).
  for (int i = 0; i < 3000 && !workers_->idle(); ++i) {
    // At most 3000 rounds of at least 1 ms each, so the wait lasts roughly three seconds before
    // run returns anyway.
    backend_->run_pending();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return code;
}

// Only asks the backend to end its loop; run() then goes on with on_exit and draining.
void App::exit(int code) { backend_->quit(code); }

// Fire-and-forget work on the pool; unlike invoke, it assigns no sequence number.
void App::spawn(std::function<void()> task) { workers_->submit(std::move(task)); }

// Returns null for an unknown label, and for one whose destroyed event has already been handled.
// The app keeps ownership of the window.
PlatformWindow* App::window(const std::string& label) {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

std::vector<std::string> App::window_labels() const {
  std::vector<std::string> labels;
  labels.reserve(windows_.size());
  for (const auto& [label, _] : windows_) labels.push_back(label);
  return labels;
}

// Refuses a duplicate label before asking the backend. Each window gets a fresh random key baked
// into its prelude. The key is recorded only after the backend succeeds, so a failed creation
// leaves none behind. Plug-ins hear on_window_created once the window is in the map, so a lookup
// by label finds it.
Result<PlatformWindow*> App::create_window(const WindowConfig& config) {
  if (windows_.contains(config.label)) return fail("a window with the label `" + config.label + "` already exists");
  auto key = random_hex(16);
  auto made = backend_->create_window(config, window_prelude(config.label, key) + init_script_);
  if (!made) return fail(made.error());
  {
    std::lock_guard lock(listeners_mutex_);
    invoke_keys_[config.label] = key;
  }
  auto* window = made->get();
  windows_[config.label] = std::move(*made);
  for (auto& plugin : plugins_) plugin->on_window_created(*this, *window);
  return window;
}

// Returns an empty string for an unknown label. handle_ipc refuses an empty key before comparing,
// so a window the app does not know never matches.
std::string App::invoke_key(const std::string& label) const {
  std::lock_guard lock(listeners_mutex_);
  auto it = invoke_keys_.find(label);
  return it == invoke_keys_.end() ? std::string{} : it->second;
}

// Collects the labels listening for `event` under the lock, then posts one main-thread task that
// delivers to each. Windows not listening get nothing, and nothing is kept for them (compare
// emit_when_listening).
void App::emit(const std::string& event, const OrderedJson& payload) {
  std::vector<std::string> targets;
  {
    std::lock_guard lock(listeners_mutex_);
    for (const auto& [label, events] : listeners_)
      if (events.contains(event)) targets.push_back(label);
  }
  if (targets.empty()) return;
  post([this, targets = std::move(targets), event, payload] {
    for (const auto& label : targets) deliver(label, event, payload);
  });
}

// Drops the event unless `label` already listens for it.
void App::emit_to(const std::string& label, const std::string& event, const OrderedJson& payload) {
  {
    std::lock_guard lock(listeners_mutex_);
    auto it = listeners_.find(label);
    if (it == listeners_.end() || !it->second.contains(event)) return;
  }
  post([this, label, event, payload] { deliver(label, event, payload); });
}

// Like emit_to, but when the window is not yet listening the event waits in held_. It is sent when
// that window's listen call for this name arrives; held events for other names stay queued.
void App::emit_when_listening(const std::string& label, const std::string& event,
                              const OrderedJson& payload) {
  {
    std::lock_guard lock(listeners_mutex_);
    auto it = listeners_.find(label);
    if (it == listeners_.end() || !it->second.contains(event)) {
      held_[label].emplace_back(event, payload);
      return;
    }
  }
  post([this, label, event, payload] { deliver(label, event, payload); });
}

// Runs dispatch inside the page. Name and payload are JSON text, so both are valid JavaScript
// literals: event "ready" with {"a":1} evaluates ...dispatch("ready",{"a":1}). The guard makes
// this a no-op on a page without the API script.
void App::deliver(const std::string& label, const std::string& event, const OrderedJson& payload) {
  auto* target = window(label);
  if (!target) return;
  target->evaluate_script("window.__QELT_INTERNALS__&&window.__QELT_INTERNALS__.dispatch(" +
                          to_json_text(Json(event)) + "," + to_json_text(payload) + ")");
}

// Numbers the call by arrival before queuing it, then runs it on a worker. `done` is called there
// unless the command takes the reply over.
void App::invoke(Invocation call, std::function<void(Result<Json>)> done) {
  call.sequence = ++arrivals_;
  workers_->submit([this, call = std::move(call), done = std::move(done)]() mutable {
    answer(std::move(call), std::move(done));
  });
}

// call.reply points at this local `done` only while dispatch runs. A command that takes the reply
// over leaves `done` empty, so its returned result is dropped and the command answers by itself.
void App::answer(Invocation call, Reply done) {
  call.reply = &done;
  auto result = dispatch(call);
  if (done) done(std::move(result));  // else the command took the reply over
}

// Blocks the calling thread until the reply arrives, from whatever thread sends it. The promise
// lives on this stack, and the wait keeps it alive until set_value.
Result<Json> App::invoke_sync(Invocation call) {
  std::promise<Result<Json>> answer;
  auto future = answer.get_future();
  invoke(std::move(call), [&answer](Result<Json> r) { answer.set_value(std::move(r)); });
  return future.get();
}

Result<Json> App::dispatch(const Invocation& call) {
  // Exact names only: "Get_Session" is not "get_session".
  if (auto it = host_commands_.find(call.command); it != host_commands_.end()) {
    // A window that shows network content must not reach the session: host commands are granted too.
    if (!may_call(call.window, call.command))
      return fail(call.command + " not allowed on window \"" + call.window + "\"");
    // A throwing command becomes a failure text naming the command instead of escaping into the
    // worker.
    try {
      return it->second(*this, call);
    } catch (const std::exception& e) {
      return fail(std::string("command ") + call.command + " failed: " + e.what());
    }
  }
  // Plug-in calls take the form "plugin:<name>|<command>". Registered plug-in commands are tried
  // before built-ins, so a plug-in named event, app, window or webview can replace a built-in
  // command of the same name. A name without '|' ends as not found.
  constexpr std::string_view kPrefix = "plugin:";
  if (call.command.starts_with(kPrefix)) {
    std::string_view rest = std::string_view(call.command).substr(kPrefix.size());
    auto bar = rest.find('|');
    if (bar != std::string_view::npos) {
      std::string plugin(rest.substr(0, bar)), name(rest.substr(bar + 1));
      if (!may_call(call.window, call.command)) {
        return fail(plugin + "." + name + " not allowed on window \"" + call.window + "\"");
      }
      try {
        if (auto p = plugin_commands_.find(plugin); p != plugin_commands_.end()) {
          if (auto c = p->second.find(name); c != p->second.end()) return c->second(*this, call);
        }
        if (auto answer = builtin(plugin, name, call)) return std::move(*answer);
      } catch (const std::exception& e) {
        return fail(std::string("command ") + call.command + " failed: " + e.what());
      }
    }
  }
  return fail("command " + call.command + " not found");
}

// Maps a command to its permission: "get_session" becomes "host:get_session", and
// "plugin:window|hide" becomes "window:hide". A plug-in command with no '|' is never allowed.
bool App::may_call(const std::string& window, std::string_view command) const {
  constexpr std::string_view kPrefix = "plugin:";
  if (!command.starts_with(kPrefix)) return context_.allows(window, "host:" + std::string(command));
  auto rest = command.substr(kPrefix.size());
  auto bar = rest.find('|');
  if (bar == std::string_view::npos) return false;
  return context_.allows(window, std::string(rest.substr(0, bar)) + ":" + std::string(rest.substr(bar + 1)));
}

// Returns nullopt for names it does not know, which dispatch reports as not found.
std::optional<Result<Json>> App::builtin(const std::string& plugin, const std::string& command, const Invocation& call) {
  if (plugin == "event") {
    // Listening is tracked by event name for each window. The handler id is only checked to fit a
    // uint32 and is returned to the page.
    if (command == "listen" || command == "unlisten") {
      auto event = decode_arg<std::string>(call, "event");
      if (!event) return fail(event.error());
      auto id = decode_arg<uint32_t>(call, command == "listen" ? "handler" : "eventId");
      if (!id) return fail(id.error());
      std::lock_guard lock(listeners_mutex_);
      auto& events = listeners_[call.window];
      if (command == "listen") {
        events.insert(*event);
        // The page registers its handler before it asks to listen: what was kept for it can go now.
        if (auto held = held_.find(call.window); held != held_.end()) {
          // Held events for this name are moved out under the lock and delivered by one posted
          // task, in the order they were held. Held events for other names stay where they are.
          std::vector<OrderedJson> due;
          std::erase_if(held->second, [&](auto& entry) {
            if (entry.first != *event) return false;
            due.push_back(std::move(entry.second));
            return true;
          });
          if (!due.empty()) {
            post([this, window = call.window, name = *event, due = std::move(due)] {
              for (const auto& payload : due) deliver(window, name, payload);
            });
          }
        }
        return Json(*id);
      }
      if (auto it = events.find(*event); it != events.end()) events.erase(it);
      return Json(nullptr);
    }
    if (command == "emit" || command == "emit_to") {
      auto event = decode_arg<std::string>(call, "event");
      if (!event) return fail(event.error());
      // Sends null when args is not an object or has no payload. The payload itself is never
      // type-checked.
      Json payload = call.args.is_object() ? call.args.value("payload", Json(nullptr)) : Json(nullptr);
      if (command == "emit") {
        emit(*event, payload);
      } else {
        // Any label may be named here; delivery happens only if that window listens.
        auto target = decode_arg<std::string>(call, "target");
        if (!target) return fail(target.error());
        emit_to(*target, *event, payload);
      }
      return Json(nullptr);
    }
  }
  // Answers from the context's identity. bundle_type and shell_version are fixed strings, and
  // listener registration is accepted as a no-op returning null.
  if (plugin == "app") {
    const auto& id = context_.identity;
    if (command == "name") return Json(id.product_name);
    if (command == "version") return Json(id.version);
    if (command == "identifier") return Json(id.identifier);
    if (command == "bundle_type") return Json("deb");
    if (command == "shell_version") return Json("0.1.0");
    if (command == "register_listener" || command == "remove_listener") return Json(nullptr);
  }
  // Both plug-in names are handled by window_command.
  if (plugin == "window" || plugin == "webview") {
    return window_command(*this, plugin, command, call);
  }
  return std::nullopt;
}

// Any miss falls back to /index.html, and only when that is missing too is 404 returned.
// Content-Type follows the key actually served. Each HTML response gets a fresh nonce, stamped
// into the page and named in its policy.
HttpResponse App::serve_asset(const std::string& path) {
  auto key = normalise_asset_path(path);
  std::optional<std::string> body;
  if (context_.assets) body = context_.assets->get(key);
  if (!body) {
    spdlog::info("asset {} not found; serving /index.html", key);
    key = "/index.html";
    if (context_.assets) body = context_.assets->get(key);
    if (!body) return text_response(404, "not found");
  }
  HttpResponse response{200, {{"Content-Type", std::string(content_type_for(key))}}, std::move(*body)};
  if (key.ends_with(".html")) {
    auto nonce = random_base64(16);
    bool style = stamp_nonce(response.body, nonce);
    response.headers.emplace_back("Content-Security-Policy", policy_with_nonce(nonce, style));
  } else {
    // Whatever the page can open as a document (an SVG with a script in it) or run as a worker is held
    // to the same policy.
    response.headers.emplace_back("Content-Security-Policy", policy_with_nonce(""));
  }
  return response;
}

// Copies the configured policy and adds to script-src the injected-script hashes and, when given,
// the nonce. style-src gets the nonce only when stamp_nonce found one in a <style>. Directives
// missing from the policy are never added, so with no script-src entry neither hashes nor nonce
// appear.
std::string App::policy_with_nonce(const std::string& nonce, bool style_nonce) const {
  ContentPolicy policy = context_.content_policy;
  for (auto& [directive, sources] : policy) {
    if (directive == "script-src") {
      sources.push_back(script_hashes_);
      if (!nonce.empty()) sources.push_back("'nonce-" + nonce + "'");
    } else if (directive == "style-src" && style_nonce && !nonce.empty()) {
      // A nonce voids 'unsafe-inline', so only pages whose own <style> carries one get it.
      sources.push_back("'nonce-" + nonce + "'");
    }
  }
  return render_policy(policy);
}

// Three checks run before any work is queued: an exact Origin match (else 403), a non-empty key
// equal to the window's current key (else 403), and the size limits (else 413). Only after these
// is a sequence number taken, so refused requests use none.
void App::handle_ipc(IpcRequest request, Responder respond) {
  if (request.origin != kAppOrigin) {
    spdlog::warn("refused IPC {} from origin '{}'", request.command, request.origin);
    return respond(text_response(403, "IPC refused: the request did not come from the app's own origin"));
  }
  if (request.invoke_key.empty() || request.invoke_key != invoke_key(request.window)) {
    spdlog::warn("refused IPC {} without the window's key", request.command);
    return respond(text_response(403, "IPC refused: the request did not come from the app's own page"));
  }
  if (request.body.size() > kMaxIpcBody || (request.bytes && request.bytes->size() > kMaxIpcBytes)) {
    return respond(text_response(413, "IPC refused: the request body is too large"));
  }
  const uint64_t sequence = ++arrivals_;
  workers_->submit([this, request = std::move(request), respond = std::move(respond), sequence]() mutable {
    // Parsing happens on the worker. An empty body leaves args as an empty object. Depth is
    // checked before parsing, so deep nesting never reaches the parser, and non-object JSON such
    // as [1] is refused with 400.
    Invocation call{request.command, request.window, Json::object(), nullptr, sequence};
    if (request.bytes) call.bytes = std::make_shared<std::string>(std::move(*request.bytes));
    if (!request.body.empty()) {
      if (!json_nesting_within(request.body)) {
        return respond(
            text_response(400, "invalid IPC body for command " + request.command + ": nested too deeply"));
      }
      call.args = Json::parse(request.body, nullptr, false);
      if (call.args.is_discarded()) {
        return respond(text_response(400, "invalid IPC body for command " + request.command + ": not JSON"));
      }
      if (!call.args.is_object()) {
        return respond(text_response(
            400, "invalid IPC body for command " + request.command + ": expected an object of named arguments"));
      }
    }
    // Failures go out as 400 with their text, binary answers as octet-stream bytes, and anything
    // else as JSON. The page script picks ArrayBuffer or JSON by this Content-Type.
    answer(std::move(call), [respond](Result<Json> answer) {
      if (!answer) return respond(text_response(400, answer.error()));
      if (answer->is_binary()) {  // raw bytes (HTTP bodies) skip JSON: the page gets an ArrayBuffer
        const auto& bytes = answer->get_binary();
        return respond(
            {200, {{"Content-Type", "application/octet-stream"}}, std::string(bytes.begin(), bytes.end())});
      }
      respond({200, {{"Content-Type", "application/json"}}, to_json_text(*answer)});
    });
  });
}

// Handlers run first, then plug-ins, all seeing the same event, and any of them may set
// prevent_close, which is returned to the backend. On destroyed, the window's listeners, key and
// capture grants are dropped, so a later IPC naming that label fails the key check.
bool App::window_event(const std::string& label, WindowEventKind kind) {
  WindowEvent event{label, kind};
  for (auto& handler : window_event_handlers_) handler(*this, event);
  for (auto& plugin : plugins_) plugin->on_window_event(*this, label, kind);
  if (kind == WindowEventKind::destroyed) {
    {
      std::lock_guard lock(listeners_mutex_);
      listeners_.erase(label);
      invoke_keys_.erase(label);
    }
    {
      std::lock_guard lock(capture_mutex_);
      captures_.erase(label);
    }
    // The platform object is mid-signal: let it go once the signal has returned.
    if (auto it = windows_.find(label); it != windows_.end()) {
      // The window moves into a shared pointer held only by an empty posted task. It is destroyed
      // when that task has run and been released.
      auto doomed = std::make_shared<std::unique_ptr<PlatformWindow>>(std::move(it->second));
      windows_.erase(it);
      post([doomed] {});
    }
  }
  return event.prevent_close;
}

// Returns false for every external URL, even one that gets opened, so the view itself never leaves
// the app. Timestamps older than a second are pruned first: three clicks within one second open
// three links, and a fourth is refused until the oldest is a second old.
bool App::allow_navigation(const std::string& label, const std::string& uri, bool user_gesture) {
  if (uri.starts_with("app://localhost/") || uri == kAppOrigin) return true;
  // The app never leaves its own origin; web links open in the user's browser instead, but only for
  // a click, and a few a second at most: a script loop must not flood the desktop with tabs.
  if (!(uri.starts_with("https://") || uri.starts_with("http://") || uri.starts_with("mailto:"))) {
    spdlog::warn("blocked navigation of {} to {}", label, uri);
    return false;
  }
  if (!user_gesture) {
    spdlog::warn("blocked navigation of {} to {} without a click", label, uri);
    return false;
  }
  auto now = std::chrono::steady_clock::now();
  while (!browser_opens_.empty() && now - browser_opens_.front() >= kBrowserOpenWindow)
    browser_opens_.pop_front();
  if (browser_opens_.size() >= kBrowserOpensPerWindow) {
    spdlog::warn("not opening {}: too many links opened at once", uri);
    return false;
  }
  browser_opens_.push_back(now);
  if (auto ok = backend_->open_url(uri); !ok) spdlog::warn("could not open {}: {}", uri, ok.error());
  return false;
}

bool App::allow_permission(const std::string& label, PermissionKind kind) {
  // Geolocation, notification prompts, pointer lock and the rest: never. Capture: only while asked for.
  if (kind == PermissionKind::other) return false;
  // Camera/microphone and device info both depend on an open capture grant for this window.
  return capture_open(label);
}

// Grants are kept by reason, and a window may capture while any reason remains. Closing a reason
// once removes it, however often it was opened.
void App::open_capture(const std::string& label, const std::string& reason) {
  std::lock_guard lock(capture_mutex_);
  captures_[label].insert(reason);
}

// Removing the last reason stops capture on the main thread, but only if no new grant has opened
// in the meantime. An unknown label does nothing.
void App::close_capture(const std::string& label, const std::string& reason) {
  {
    std::lock_guard lock(capture_mutex_);
    auto it = captures_.find(label);
    if (it == captures_.end()) return;
    it->second.erase(reason);
    if (!it->second.empty()) return;
    captures_.erase(it);
  }
  // Closing the grant must also end capture already running, and the web view's memory of the grant.
  post([this, label] {
    if (auto* window = this->window(label); window && !capture_open(label)) window->stop_capture();
  });
}

bool App::capture_open(const std::string& label) const {
  std::lock_guard lock(capture_mutex_);
  return captures_.contains(label);
}

}  // namespace shell

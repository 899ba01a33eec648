#pragma once
#include <any>
#include <atomic>
#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "shell/backend.hpp"
#include "shell/commands.hpp"
#include "shell/context.hpp"
#include "shell/plugin.hpp"

namespace shell {

class WorkerPool;

struct WindowEvent {
  std::string label;
  WindowEventKind kind;
  bool prevent_close = false;  // set by a handler of close_requested
};

using WindowEventHandler = std::function<void(App&, WindowEvent&)>;
using SetupHook = std::function<Status(App&)>;

// The running application: windows, state, events, plug-ins and the hand-off to the main thread.
class App final : public RequestHandler {
 public:
  struct Parts {
    std::unique_ptr<Backend> backend;
    std::vector<std::unique_ptr<Plugin>> plugins;
    std::unordered_map<std::type_index, std::shared_ptr<void>> state;
    CommandTable host_commands;
    std::vector<SetupHook> setup;
    std::vector<WindowEventHandler> window_event_handlers;
    std::filesystem::path data_dir;
    std::string automation_id;
    size_t workers = 4;
  };
  App(Parts parts, Context context);
  ~App() override;
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Starts the backend, runs the set-up hooks and creates the configured windows, then runs the loop.
  int run();
  void exit(int code);

  const Context& context() const { return context_; }
  const std::filesystem::path& data_dir() const { return data_dir_; }
  Backend& backend() { return *backend_; }

  // Main-thread hand-off. Runs inline when already on the main thread.
  template <class F>
  auto on_main(F&& task) -> std::future<std::invoke_result_t<F>> {
    using R = std::invoke_result_t<F>;
    auto job = std::make_shared<std::packaged_task<R()>>(std::forward<F>(task));
    auto future = job->get_future();
    if (backend_->is_main_thread()) {
      (*job)();
    } else {
      backend_->post([job] { (*job)(); });
    }
    return future;
  }
  void post(std::function<void()> task) { backend_->post(std::move(task)); }
  // Runs on the worker pool.
  void spawn(std::function<void()> task);

  // Main thread only.
  PlatformWindow* window(const std::string& label);
  std::vector<std::string> window_labels() const;
  Result<PlatformWindow*> create_window(const WindowConfig& config);

  // Any thread. Delivered only to windows that listen for the event. The page receives the payload's
  // keys in the order they were added (a Json argument arrives sorted).
  void emit(const std::string& event, const OrderedJson& payload);
  void emit_to(const std::string& label, const std::string& event, const OrderedJson& payload);
  // Like emit_to, but when `label` does not listen for `event` yet (a page still starting, or a window
  // not yet made), the payload is kept and delivered, in order, once it does.
  void emit_when_listening(const std::string& label, const std::string& event, const OrderedJson& payload);

  template <class T>
  T& state() {
    auto it = state_.find(typeid(T));
    if (it == state_.end()) throw std::logic_error("state not managed");
    return *static_cast<T*>(it->second.get());
  }
  template <class P>
  P* plugin() {
    for (auto& p : plugins_)
      if (auto* found = dynamic_cast<P*>(p.get())) return found;
    return nullptr;
  }

  // Runs a command as if the page of `window` had sent it; the answer arrives through `done`.
  void invoke(Invocation call, std::function<void(Result<Json>)> done);
  // Synchronous form for tests and benchmarks; never call it on the main thread.
  Result<Json> invoke_sync(Invocation call);

  // RequestHandler
  HttpResponse serve_asset(const std::string& path) override;
  void handle_ipc(IpcRequest request, Responder respond) override;
  bool window_event(const std::string& label, WindowEventKind kind) override;
  bool allow_navigation(const std::string& label, const std::string& uri, bool user_gesture) override;
  bool allow_permission(const std::string& label, PermissionKind kind) override;

  // Camera and microphone are granted to a window only while its page has a capture open (a call, a
  // recording), each named by its reason. Any thread.
  void open_capture(const std::string& label, const std::string& reason);
  void close_capture(const std::string& label, const std::string& reason);
  bool capture_open(const std::string& label) const;

  // Whether the page of `window` may send `command` (a host command's name, or "plugin:<name>|<command>").
  bool may_call(const std::string& window, std::string_view command) const;

  // The key only the top frame of `label` learns from its injected script.
  std::string invoke_key(const std::string& label) const;
  // The script injected into every page (core API plus each plug-in's script).
  const std::string& init_script() const { return init_script_; }
  // The served policy for an HTML response carrying `nonce` (on style elements too when `style_nonce`).
  std::string policy_with_nonce(const std::string& nonce, bool style_nonce = false) const;

 private:
  Result<Json> dispatch(const Invocation& call);
  // Runs `call` and answers through `done`, now or, for a command that answers later, when it does.
  void answer(Invocation call, Reply done);
  std::optional<Result<Json>> builtin(const std::string& plugin, const std::string& command, const Invocation& call);
  void deliver(const std::string& label, const std::string& event, const OrderedJson& payload);

  std::unique_ptr<Backend> backend_;
  Context context_;
  std::vector<std::unique_ptr<Plugin>> plugins_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> state_;
  CommandTable host_commands_;
  std::map<std::string, CommandTable, std::less<>> plugin_commands_;
  std::vector<SetupHook> setup_;
  std::vector<WindowEventHandler> window_event_handlers_;
  std::filesystem::path data_dir_;
  std::string automation_id_;
  std::unique_ptr<WorkerPool> workers_;
  std::atomic<uint64_t> arrivals_{0};

  std::map<std::string, std::unique_ptr<PlatformWindow>> windows_;  // main thread only
  std::map<std::string, std::string> invoke_keys_;                // written before the window exists
  mutable std::mutex listeners_mutex_;
  std::map<std::string, std::multiset<std::string>> listeners_;  // window label -> events
  std::map<std::string, std::vector<std::pair<std::string, OrderedJson>>> held_;  // label -> (event, payload)
  std::string init_script_;
  std::string script_hashes_;  // "'sha256-…'" sources for the injected scripts
  mutable std::mutex capture_mutex_;
  std::map<std::string, std::set<std::string>> captures_;  // window label -> open capture reasons
  std::deque<std::chrono::steady_clock::time_point> browser_opens_;  // main thread only
};

}  // namespace shell

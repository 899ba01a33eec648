#pragma once
// The platform seam. The GTK backend drives real windows; the mock backend records everything for tests.
// Every method except post() and is_main_thread() is called on the main thread only.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shell/image.hpp"
#include "shell/result.hpp"
#include "shell/window.hpp"

namespace shell {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct HttpResponse {
  int status = 200;
  Headers headers;  // includes Content-Type
  std::string body;
};

struct IpcRequest {
  std::string window;      // label of the window whose view sent it
  std::string origin;      // the Origin header, empty when absent
  std::string command;     // percent-decoded path after "ipc://localhost/"
  std::string body;        // JSON text of the named arguments
  std::string invoke_key;  // the per-window key only the top frame's script knows
  // Raw bytes sent beside the arguments (an upload's body), never encoded: only over the ipc scheme,
  // whose POST body is then the arguments, a line break, and the bytes.
  std::optional<std::string> bytes;
};

// What one command may carry: its arguments as JSON text, and its raw bytes. A platform stops reading
// a request beyond the two together.
constexpr size_t kMaxIpcBody = size_t{32} << 20;
constexpr size_t kMaxIpcBytes = size_t{256} << 20;

using Responder = std::function<void(HttpResponse)>;  // callable from any thread, exactly once

enum class WindowEventKind { close_requested, focused, blurred, moved, resized, destroyed };

// What a page asks the platform for. Everything but capture is refused outright.
enum class PermissionKind { camera_microphone, device_info, other };

// What a backend reports to the shell. Called on the main thread.
class RequestHandler {
 public:
  virtual ~RequestHandler() = default;
  virtual HttpResponse serve_asset(const std::string& path) = 0;
  virtual void handle_ipc(IpcRequest request, Responder respond) = 0;
  // Returns true when the close must be cancelled.
  virtual bool window_event(const std::string& label, WindowEventKind kind) = 0;
  // A navigation of `label` to `uri` (`user_gesture`: a click started it); false cancels it.
  virtual bool allow_navigation(const std::string& label, const std::string& uri, bool user_gesture) = 0;
  // A permission the app's own page in `label` asks for.
  virtual bool allow_permission(const std::string& label, PermissionKind kind) = 0;
};

class PlatformWindow {
 public:
  virtual ~PlatformWindow() = default;
  virtual std::string label() const = 0;
  virtual void show() = 0;
  virtual void hide() = 0;
  virtual void set_focus() = 0;
  virtual void minimize() = 0;
  virtual void unminimize() = 0;
  virtual void maximize() = 0;
  virtual void unmaximize() = 0;
  virtual void set_fullscreen(bool on) = 0;
  virtual void set_decorations(bool on) = 0;
  virtual void set_position(Position logical) = 0;
  virtual void set_size(Size logical) = 0;
  virtual void center() = 0;
  virtual Status start_dragging() = 0;
  virtual void evaluate_script(const std::string& script) = 0;
  // Ends any camera or microphone capture of the page and forgets what it was granted, so the next
  // request is asked again.
  virtual void stop_capture() = 0;

  virtual bool is_visible() const = 0;
  virtual bool is_focused() const = 0;
  virtual bool is_minimized() const = 0;
  virtual bool is_maximized() const = 0;
  virtual bool is_fullscreen() const = 0;
  virtual bool is_decorated() const = 0;
  virtual bool is_resizable() const = 0;
  virtual bool is_always_on_top() const = 0;
  virtual std::string title() const = 0;
  virtual Position outer_position() const = 0;  // logical
  virtual Position inner_position() const = 0;
  virtual Size outer_size() const = 0;
  virtual Size inner_size() const = 0;
  virtual double scale_factor() const = 0;
  virtual std::optional<Monitor> current_monitor() const = 0;
  virtual std::string theme() const = 0;  // "light" or "dark"
};

struct MenuItem {
  std::string id;  // empty for a separator
  std::string label;
};

struct TrayConfig {
  std::string id;
  Image icon;
  std::string tooltip;
  std::vector<MenuItem> menu;
  std::function<void()> on_activate;                    // left click released
  std::function<void(const std::string& id)> on_menu;  // a menu item chosen
};

class PlatformTray {
 public:
  virtual ~PlatformTray() = default;
  virtual Status set_icon(const Image& icon) = 0;
  virtual Status set_tooltip(const std::string& tooltip) = 0;
};

enum class ShortcutState { pressed, released };
using ShortcutHandler = std::function<void(ShortcutState)>;

struct Notification {
  std::string app_name;
  std::string title;
  std::string body;
  std::optional<Image> icon;
};

struct BackendOptions {
  std::string app_name;       // e.g. "QELT"
  std::string app_id;         // e.g. "org.qelt.desktop"
  std::string automation_id;  // WebDriver browserName; empty: automation off
  std::filesystem::path data_dir;
  Image default_icon;
  std::string content_policy;  // for diagnostics only; served by the request handler
};

class Backend {
 public:
  virtual ~Backend() = default;
  virtual Status init(RequestHandler& handler, const BackendOptions& options) = 0;
  // Runs `ready` on the main thread, then the event loop until quit(); returns the exit code.
  virtual int run(const std::function<Status()>& ready) = 0;
  virtual void quit(int code) = 0;
  virtual void post(std::function<void()> task) = 0;
  virtual bool is_main_thread() const = 0;
  // After the loop has ended: runs main-thread work that is already queued, without blocking.
  virtual void run_pending() {}

  virtual Result<std::unique_ptr<PlatformWindow>> create_window(const WindowConfig& config,
                                                                const std::string& init_script) = 0;
  virtual Result<std::unique_ptr<PlatformTray>> create_tray(const TrayConfig& config) = 0;
  virtual Status register_shortcut(const std::string& accelerator, ShortcutHandler handler) = 0;
  virtual Status unregister_shortcut(const std::string& accelerator) = 0;
  // `done` gets the outcome later, on the main thread: a notification server may take its time, and
  // the window must not wait with it.
  virtual void notify(const Notification& notification, std::function<void(Status)> done) = 0;
  virtual Status open_url(const std::string& url) = 0;
  virtual std::vector<Monitor> monitors() const = 0;
  virtual std::optional<Monitor> primary_monitor() const = 0;
  virtual std::optional<Position> cursor_position() const = 0;
};

}  // namespace shell

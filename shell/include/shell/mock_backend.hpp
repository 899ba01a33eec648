#pragma once
// An in-memory backend for tests: a main thread of its own, and a record of windows, tray,
// shortcuts, notifications, opened URLs and the scripts evaluated in each window.
#include <condition_variable>
#include <deque>
#include <map>
#include <set>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "shell/backend.hpp"

namespace shell {

class App;

class MockBackend final : public Backend {
 public:
  struct WindowRecord {
    WindowConfig config;
    std::string init_script;
    bool visible = false;
    bool focused = false;
    bool minimized = false;
    bool maximized = false;
    bool fullscreen = false;
    bool decorated = true;
    Position position;
    Size size;
    int drags = 0;
    std::vector<std::string> scripts;  // evaluated, in order
    int capture_stops = 0;
  };
  struct TrayRecord {
    TrayConfig config;
    Image icon;
    std::string tooltip;
  };

  Status init(RequestHandler& handler, const BackendOptions& options) override;
  int run(const std::function<Status()>& ready) override;
  void quit(int code) override;
  void post(std::function<void()> task) override;
  bool is_main_thread() const override;
  Result<std::unique_ptr<PlatformWindow>> create_window(const WindowConfig& config,
                                                        const std::string& init_script) override;
  Result<std::unique_ptr<PlatformTray>> create_tray(const TrayConfig& config) override;
  Status register_shortcut(const std::string& accelerator, ShortcutHandler handler) override;
  Status unregister_shortcut(const std::string& accelerator) override;
  void notify(const Notification& notification, std::function<void(Status)> done) override;
  Status open_url(const std::string& url) override;
  std::vector<Monitor> monitors() const override;
  std::optional<Monitor> primary_monitor() const override;
  std::optional<Position> cursor_position() const override;

  // Test controls and records. Lock `mutex` (or use snapshot()) when reading from the test thread.
  mutable std::mutex mutex;
  std::map<std::string, std::shared_ptr<WindowRecord>> windows;
  std::vector<std::shared_ptr<TrayRecord>> trays;
  std::map<std::string, ShortcutHandler> shortcuts;
  std::vector<Notification> notifications;
  std::vector<std::string> opened_urls;
  std::vector<Monitor> monitor_list{{"Mock-1", {0, 0}, {1920, 1080}, 1.0}};
  int primary_index = 0;                       // -1: no primary monitor
  std::optional<std::string> fail_tray;        // create_tray fails with this text
  std::set<std::string> taken_shortcuts;       // held by "another application"
  std::optional<std::string> fail_notify;
  RequestHandler* handler = nullptr;
  std::string ready_error;  // why the set-up step failed, if it did
  BackendOptions options;

  // Runs `task` on the main thread and waits for it.
  void sync(const std::function<void()>& task);
  // Simulates the user: close control, tray click, shortcut press.
  bool request_close(const std::string& label);
  std::shared_ptr<WindowRecord> window_record(const std::string& label) const;

 private:
  std::mutex queue_mutex_;
  std::condition_variable queue_cv_;
  std::deque<std::function<void()>> queue_;
  bool quitting_ = false;
  bool finished_ = false;
  int exit_code_ = 0;
  std::thread::id main_thread_;
};

// Runs an app's event loop on a thread of its own for the length of a test.
class MockRunner {
 public:
  explicit MockRunner(App& app);
  ~MockRunner();
  int exit_code();  // waits for the loop to end
  bool ready() const { return ready_ok_; }
  const std::string& ready_error() const { return ready_error_; }

 private:
  App& app_;
  std::thread thread_;
  int code_ = -1;
  bool ready_ok_ = false;
  std::string ready_error_;
  bool joined_ = false;
};

std::unique_ptr<MockBackend> make_mock_backend();

}  // namespace shell

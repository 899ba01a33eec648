/*
 * Implements the platform backend entirely in memory: windows and trays are records held in shared
 * maps, and every call just edits or reads those records under the backend mutex. run() turns the
 * calling thread into the main thread and drains a task queue until quit. post() feeds that queue,
 * and sync() lets another thread block until the main thread has run a task. MockRunner starts an
 * App on its own thread and waits until the app's set-up step has finished, so state can be
 * inspected from the calling thread afterwards.
 */
#include "shell/mock_backend.hpp"

#include <future>

#include "shell/app.hpp"

namespace shell {
namespace {

// Shares its record with the backend's windows map, so the backend can still read a window's state
// after this object is destroyed.
class MockWindow final : public PlatformWindow {
 public:
  MockWindow(MockBackend& backend, std::shared_ptr<MockBackend::WindowRecord> record)
      : backend_(backend), r_(std::move(record)) {}

  std::string label() const override { return r_->config.label; }
  void show() override { set([&] { r_->visible = true; r_->minimized = false; }); }
  void hide() override { set([&] { r_->visible = false; r_->focused = false; }); }
  // Focus follows visibility: on a hidden window this clears focus instead of setting it.
  void set_focus() override { set([&] { r_->focused = r_->visible; }); }
  void minimize() override { set([&] { r_->minimized = true; }); }
  void unminimize() override { set([&] { r_->minimized = false; }); }
  void maximize() override { set([&] { r_->maximized = true; }); }
  void unmaximize() override { set([&] { r_->maximized = false; }); }
  void set_fullscreen(bool on) override { set([&] { r_->fullscreen = on; }); }
  void set_decorations(bool on) override { set([&] { r_->decorated = on; }); }
  void set_position(Position p) override { set([&] { r_->position = p; }); }
  void set_size(Size s) override { set([&] { r_->size = s; }); }
  void center() override {
    set([&] { r_->position = {(1920 - r_->size.width) / 2, (1080 - r_->size.height) / 2}; });
  }
  Status start_dragging() override {
    set([&] { ++r_->drags; });
    return {};
  }
  void evaluate_script(const std::string& script) override { set([&] { r_->scripts.push_back(script); }); }
  void stop_capture() override { set([&] { ++r_->capture_stops; }); }

  bool is_visible() const override { return get(r_->visible); }
  bool is_focused() const override { return get(r_->focused); }
  bool is_minimized() const override { return get(r_->minimized); }
  bool is_maximized() const override { return get(r_->maximized); }
  bool is_fullscreen() const override { return get(r_->fullscreen); }
  bool is_decorated() const override { return get(r_->decorated); }
  bool is_resizable() const override { return r_->config.resizable; }
  bool is_always_on_top() const override { return r_->config.always_on_top; }
  std::string title() const override { return r_->config.title; }
  Position outer_position() const override { return get(r_->position); }
  // No frame is modelled, so inner and outer position are the same, as are the two sizes below.
  Position inner_position() const override { return get(r_->position); }
  Size outer_size() const override { return get(r_->size); }
  Size inner_size() const override { return get(r_->size); }
  double scale_factor() const override { return 1.0; }
  std::optional<Monitor> current_monitor() const override { return backend_.primary_monitor(); }
  std::string theme() const override { return "light"; }

 private:
  // Runs f while holding the backend mutex; f must not call anything that takes that same
  // non-recursive mutex, or it deadlocks.
  template <class F>
  void set(F&& f) {
    std::lock_guard lock(backend_.mutex);
    f();
  }
  // Copies the field out under the lock and returns the copy.
  template <class T>
  T get(const T& field) const {
    std::lock_guard lock(backend_.mutex);
    return field;
  }
  MockBackend& backend_;
  std::shared_ptr<MockBackend::WindowRecord> r_;
};

class MockTray final : public PlatformTray {
 public:
  MockTray(MockBackend& backend, std::shared_ptr<MockBackend::TrayRecord> record)
      : backend_(backend), r_(std::move(record)) {}
  Status set_icon(const Image& icon) override {
    // An invalid image is rejected before locking and leaves the stored icon unchanged.
    if (!icon.valid()) return fail("invalid icon image");
    std::lock_guard lock(backend_.mutex);
    r_->icon = icon;
    return {};
  }
  Status set_tooltip(const std::string& tooltip) override {
    std::lock_guard lock(backend_.mutex);
    r_->tooltip = tooltip;
    return {};
  }

 private:
  MockBackend& backend_;
  std::shared_ptr<MockBackend::TrayRecord> r_;
};

}  // namespace

// Stores a pointer to the handler, so init must run before request_close, and the handler must
// outlive the backend.
Status MockBackend::init(RequestHandler& h, const BackendOptions& o) {
  handler = &h;
  options = o;
  return {};
}

// Stores the thread id first, so is_main_thread() and sync() recognise this thread. If ready
// fails, the loop is put into quitting with exit code 1, and tasks that are already queued still
// run.
int MockBackend::run(const std::function<Status()>& ready) {
  main_thread_ = std::this_thread::get_id();
  if (auto ok = ready(); !ok) {
    ready_error = ok.error();
    std::lock_guard lock(queue_mutex_);
    quitting_ = true;
    exit_code_ = 1;
  }
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(queue_mutex_);
      queue_cv_.wait(lock, [&] { return quitting_ || !queue_.empty(); });
      // The loop breaks only once the queue is empty, so tasks posted before quit still run in
      // order.
      if (queue_.empty()) break;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    task();
  }
  // Once finished_ is set under the queue lock, any later post runs its task on the caller's
  // thread.
  std::lock_guard lock(queue_mutex_);
  finished_ = true;
  return exit_code_;
}

void MockBackend::quit(int code) {
  std::lock_guard lock(queue_mutex_);
  // The first code wins: quit(0) followed by quit(5) still exits with 0, and a failed ready keeps
  // its 1.
  if (!quitting_) exit_code_ = code;
  quitting_ = true;
  queue_cv_.notify_all();
}

// Queued tasks run on the loop thread in FIFO order. After the loop has finished, the task runs at
// once on the caller's thread, outside the lock.
void MockBackend::post(std::function<void()> task) {
  {
    std::lock_guard lock(queue_mutex_);
    if (!finished_) {
      queue_.push_back(std::move(task));
      queue_cv_.notify_all();
      return;
    }
  }
  // The loop has ended (a failed start, or after quit): nothing else will run it.
  task();
}

bool MockBackend::is_main_thread() const { return std::this_thread::get_id() == main_thread_; }

void MockBackend::sync(const std::function<void()>& task) {
  // On the main thread the task runs directly, because posting it and waiting would block the very
  // loop that must run it.
  if (is_main_thread()) return task();
  // The promise and the captured references stay valid because this call waits for the task. This
  // also holds when post runs the task inline.
  std::promise<void> done;
  post([&] {
    task();
    done.set_value();
  });
  done.get_future().wait();
}

// Runs the handler's close_requested event on the main thread and returns its answer as the
// prevented flag.
bool MockBackend::request_close(const std::string& label) {
  bool prevented = false;
  sync([&] { prevented = handler->window_event(label, WindowEventKind::close_requested); });
  return prevented;
}

// Returns null for an unknown label. The shared pointer keeps the record alive even if it is later
// removed from the map.
std::shared_ptr<MockBackend::WindowRecord> MockBackend::window_record(const std::string& label) const {
  std::lock_guard lock(mutex);
  auto it = windows.find(label);
  return it == windows.end() ? nullptr : it->second;
}

Result<std::unique_ptr<PlatformWindow>> MockBackend::create_window(const WindowConfig& config,
                                                                   const std::string& init_script) {
  // The record is filled without the lock, and only the duplicate check and the insert are locked,
  // so two creates with one label cannot both succeed. A window starts focused only if it is both
  // visible and asked to take focus.
  auto record = std::make_shared<WindowRecord>();
  record->config = config;
  record->init_script = init_script;
  record->visible = config.visible;
  record->focused = config.visible && config.focus;
  record->size = config.size;
  record->decorated = config.decorations;
  record->maximized = config.maximized;
  record->fullscreen = config.fullscreen;
  if (config.position) record->position = *config.position;
  {
    std::lock_guard lock(mutex);
    // Rejects a duplicate label and leaves the existing record untouched.
    if (windows.contains(config.label)) return fail("a window with the label `" + config.label + "` already exists");
    windows[config.label] = record;
  }
  return std::make_unique<MockWindow>(*this, record);
}

Result<std::unique_ptr<PlatformTray>> MockBackend::create_tray(const TrayConfig& config) {
  std::lock_guard lock(mutex);
  // A configured failure takes precedence over the icon check.
  if (fail_tray) return fail(*fail_tray);
  if (!config.icon.valid()) return fail("invalid tray icon image");
  auto record = std::make_shared<TrayRecord>(TrayRecord{config, config.icon, config.tooltip});
  trays.push_back(record);
  return std::make_unique<MockTray>(*this, record);
}

Status MockBackend::register_shortcut(const std::string& accelerator, ShortcutHandler h) {
  std::lock_guard lock(mutex);
  // The taken list is checked first, so an accelerator in both lists reports "in use".
  if (taken_shortcuts.contains(accelerator)) return fail("the shortcut " + accelerator + " is already in use");
  if (shortcuts.contains(accelerator)) return fail("the shortcut " + accelerator + " is already registered");
  shortcuts[accelerator] = std::move(h);
  return {};
}

Status MockBackend::unregister_shortcut(const std::string& accelerator) {
  std::lock_guard lock(mutex);
  // erase returns how many entries it removed, so zero means the accelerator was never registered.
  if (shortcuts.erase(accelerator) == 0) return fail("the shortcut " + accelerator + " is not registered");
  return {};
}

void MockBackend::notify(const Notification& n, std::function<void(Status)> done) {
  Status outcome;
  {
    std::lock_guard lock(mutex);
    if (fail_notify) {
      // When fail_notify is set, the notification is not recorded, and done still receives the
      // failure.
      outcome = fail(*fail_notify);
    } else {
      notifications.push_back(n);
    }
  }
  // Later, as a real server answers: never from inside the call.
  post([done = std::move(done), outcome = std::move(outcome)] { done(outcome); });
}

Status MockBackend::open_url(const std::string& url) {
  std::lock_guard lock(mutex);
  opened_urls.push_back(url);
  return {};
}

std::vector<Monitor> MockBackend::monitors() const {
  std::lock_guard lock(mutex);
  return monitor_list;
}

std::optional<Monitor> MockBackend::primary_monitor() const {
  std::lock_guard lock(mutex);
  // Any index outside the list, including a negative one or any index into an empty list, yields
  // no primary monitor.
  if (primary_index < 0 || primary_index >= static_cast<int>(monitor_list.size())) return std::nullopt;
  return monitor_list[primary_index];
}

std::optional<Position> MockBackend::cursor_position() const { return Position{10, 10}; }

std::unique_ptr<MockBackend> make_mock_backend() { return std::make_unique<MockBackend>(); }

MockRunner::MockRunner(App& app) : app_(app) {
  // Throws std::bad_cast if the app's backend is not a MockBackend.
  auto& mock = dynamic_cast<MockBackend&>(app.backend());
  thread_ = std::thread([&] {
    code_ = app_.run();
  });
  // Tasks run only after the set-up step, so a no-op round trip means the app is up (or gone).
  std::promise<void> up;
  auto future = up.get_future();
  mock.post([&] { up.set_value(); });
  future.wait();
  // Read after the round trip, once run() has already stored any failure from ready.
  ready_error_ = mock.ready_error;
  ready_ok_ = ready_error_.empty();
}

// If exit_code() was never called, asks the app to exit with 0 and then joins its thread.
MockRunner::~MockRunner() {
  if (!joined_) {
    app_.exit(0);
    exit_code();
  }
}

// Joins only once and blocks until app.run() returns; later calls return the stored code.
int MockRunner::exit_code() {
  if (!joined_) {
    thread_.join();
    joined_ = true;
  }
  return code_;
}

}  // namespace shell

#pragma once
// State the GTK backend shares with its windows and scheme handlers.
#include <webkit2/webkit2.h>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "shell/backend.hpp"

namespace shell::gtk {

// Work handed to the main thread from any thread; runs in posting order from the GLib main loop.
class TaskQueue : public std::enable_shared_from_this<TaskQueue> {
 public:
  TaskQueue() : main_(std::this_thread::get_id()) {}
  void post(std::function<void()> task);
  bool is_main_thread() const { return std::this_thread::get_id() == main_; }
  // Drops what has not run yet (on shutdown, while the things those tasks hold are still alive).
  void clear();

 private:
  static gboolean drain(gpointer self);
  const std::thread::id main_;
  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
  bool scheduled_ = false;
};

struct Runtime {
  RequestHandler* handler = nullptr;
  BackendOptions options;
  WebKitWebContext* context = nullptr;
  std::shared_ptr<TaskQueue> tasks = std::make_shared<TaskQueue>();
  bool automation = false;
  bool debug = false;          // developer extras and console output
  std::function<void()> quit;  // ends the main loop with status 0

  // Live views in creation order, with their window labels. Main thread only.
  std::vector<std::pair<WebKitWebView*, std::string>> views;

  const std::string* label_of(WebKitWebView* view) const {
    for (const auto& [v, label] : views)
      if (v == view) return &label;
    return nullptr;
  }
  WebKitWebView* view_of(const std::string& label) const {
    for (const auto& [view, l] : views)
      if (l == label) return view;
    return nullptr;
  }
  WebKitWebView* first_view() const { return views.empty() ? nullptr : views.front().first; }
  void forget(WebKitWebView* view) {
    std::erase_if(views, [view](const auto& entry) { return entry.first == view; });
  }
};

inline constexpr const char* kAppOrigin = "app://localhost";

}  // namespace shell::gtk

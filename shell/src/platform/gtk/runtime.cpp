/*
 * Hands work from any thread to the GLib main loop: post queues under the mutex and adds one idle
 * source only when none is pending, and drain swaps the queue out and runs that batch unlocked,
 * logging exceptions.
 */
#include "platform/gtk/runtime.hpp"

#include <spdlog/spdlog.h>

namespace shell::gtk {

void TaskQueue::post(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  tasks_.push_back(std::move(task));
  if (scheduled_) return;
  scheduled_ = true;
  // One idle source drains everything queued so far; the source keeps the queue alive.
  g_idle_add_full(G_PRIORITY_DEFAULT, &TaskQueue::drain, new std::shared_ptr<TaskQueue>(shared_from_this()),
                  [](gpointer data) { delete static_cast<std::shared_ptr<TaskQueue>*>(data); });
}

gboolean TaskQueue::drain(gpointer data) {
  auto& self = **static_cast<std::shared_ptr<TaskQueue>*>(data);
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(self.mutex_);
    batch.swap(self.tasks_);
    // Cleared inside the lock, so a post arriving while this batch runs schedules a new source.
    self.scheduled_ = false;
  }
  for (auto& task : batch) {
    try {
      task();
    } catch (const std::exception& e) {
      spdlog::error("main-thread task failed: {}", e.what());
    }
  }
  return G_SOURCE_REMOVE;
}

void TaskQueue::clear() {
  // Declared before the lock so the dropped tasks are destroyed after it unlocks.
  std::deque<std::function<void()>> dropped;
  std::lock_guard lock(mutex_);
  dropped.swap(tasks_);
}

}  // namespace shell::gtk

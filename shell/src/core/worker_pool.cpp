/*
 * Runs submitted tasks on a fixed set of threads that share one mutex-guarded deque. submit
 * appends a task and wakes one thread, and each thread's work loop takes tasks from the front. The
 * destructor sets stopping_, wakes all threads and joins them.
 */
#include "core/worker_pool.hpp"

#include <spdlog/spdlog.h>

namespace shell {

WorkerPool::WorkerPool(size_t threads) {
  threads_.reserve(threads);
  for (size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  cv_.notify_all();
  for (auto& t : threads_) t.join();
}

void WorkerPool::submit(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(task));
  }
  cv_.notify_one();
}

bool WorkerPool::idle() {
  std::lock_guard lock(mutex_);
  return queue_.empty() && active_ == 0;
}

void WorkerPool::work() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      cv_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      // The queue can only be empty here once stopping_ is set, so a stopping pool still runs
      // everything queued before its threads exit.
      if (queue_.empty()) return;
      task = std::move(queue_.front());
      queue_.pop_front();
      // The task is counted while it runs, so idle() stays false between the pop and the finish.
      ++active_;
    }
    try {
      task();
    } catch (const std::exception& e) {
      // A command that throws must not take the process down with it.
      spdlog::error("task failed: {}", e.what());
    }
    std::lock_guard lock(mutex_);
    --active_;
  }
}

}  // namespace shell

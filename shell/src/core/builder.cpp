/*
 * Gathers the parts of an App through chained setters, each returning the Builder, and hands them
 * all to App in build. build_on_large_stack runs a context factory on a new thread with an 8 MiB
 * stack and waits for it to finish. It then passes back either the built context or the exception
 * the factory threw.
 */
#include "shell/builder.hpp"

#include <pthread.h>

#include <exception>
#include <optional>

namespace shell {

Builder::Builder(std::unique_ptr<Backend> backend) { parts_.backend = std::move(backend); }

Builder& Builder::plugin(std::unique_ptr<Plugin> plugin) {
  parts_.plugins.push_back(std::move(plugin));
  return *this;
}

Builder& Builder::invoke_handler(CommandTable commands) {
  // A later registration replaces an earlier one of the same name.
  for (auto& entry : commands) parts_.host_commands.insert_or_assign(entry.first, std::move(entry.second));
  return *this;
}

Builder& Builder::setup(SetupHook hook) {
  parts_.setup.push_back(std::move(hook));
  return *this;
}

Builder& Builder::on_window_event(WindowEventHandler handler) {
  parts_.window_event_handlers.push_back(std::move(handler));
  return *this;
}

Builder& Builder::data_dir(std::filesystem::path dir) {
  parts_.data_dir = std::move(dir);
  return *this;
}

Builder& Builder::automation(std::string browser_name) {
  parts_.automation_id = std::move(browser_name);
  return *this;
}

Builder& Builder::workers(size_t count) {
  // A count of zero is raised to one worker.
  parts_.workers = count == 0 ? 1 : count;
  return *this;
}

std::unique_ptr<App> Builder::build(Context context) {
  // parts_ is moved into the App, so build hands over everything gathered so far.
  return std::make_unique<App>(std::move(parts_), std::move(context));
}

namespace {

// Shared between the caller and the worker thread: make is borrowed, and the thread fills context
// or, if make throws, error.
struct ContextJob {
  const std::function<Context()>* make;
  std::optional<Context> context;
  std::exception_ptr error;
};

void* run_context_job(void* raw) {
  auto* job = static_cast<ContextJob*>(raw);
  try {
    job->context.emplace((*job->make)());
  } catch (...) {
    job->error = std::current_exception();
  }
  return nullptr;
}

}  // namespace

Result<Context> build_on_large_stack(const std::function<Context()>& make) {
  constexpr size_t kStack = 8 * 1024 * 1024;
  // The thread uses job from this stack, so it must be joined before this function returns.
  ContextJob job{&make, std::nullopt, nullptr};
  pthread_attr_t attr;
  pthread_t thread;
  if (pthread_attr_init(&attr) != 0) return fail("unable to create thread with 8MiB stack");
  // If setting the stack size fails, no thread is started; the attribute is destroyed either way.
  bool started = pthread_attr_setstacksize(&attr, kStack) == 0 &&
                 pthread_create(&thread, &attr, run_context_job, &job) == 0;
  pthread_attr_destroy(&attr);
  if (!started) return fail("unable to create thread with 8MiB stack");
  pthread_join(thread, nullptr);
  // An exception from make is rethrown here on the calling thread instead of escaping the worker.
  if (job.error) std::rethrow_exception(job.error);
  if (!job.context) return fail("the context was not built");
  return std::move(*job.context);
}

}  // namespace shell

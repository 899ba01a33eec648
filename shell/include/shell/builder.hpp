#pragma once
#include <memory>
#include <typeindex>

#include "shell/app.hpp"

namespace shell {

class Builder {
 public:
  explicit Builder(std::unique_ptr<Backend> backend);

  // Plug-ins set up in the order they are added.
  Builder& plugin(std::unique_ptr<Plugin> plugin);
  template <class T>
  Builder& manage(std::shared_ptr<T> value) {
    parts_.state[typeid(T)] = std::move(value);
    return *this;
  }
  Builder& invoke_handler(CommandTable commands);
  Builder& setup(SetupHook hook);
  Builder& on_window_event(WindowEventHandler handler);
  Builder& data_dir(std::filesystem::path dir);
  Builder& automation(std::string browser_name);
  Builder& workers(size_t count);

  std::unique_ptr<App> build(Context context);

 private:
  App::Parts parts_;
};

// Runs `make` on a fresh thread with an 8 MiB stack and waits for it (a large generated context
// must not depend on the caller's stack). Fails with "unable to create thread with 8MiB stack".
Result<Context> build_on_large_stack(const std::function<Context()>& make);

}  // namespace shell

#pragma once
// Ends the app ("exit" with a status) or restarts it: the event loop stops cleanly (plug-ins save
// their state on the way out) and the same executable starts again with the same arguments.
#include <functional>
#include <string>
#include <vector>

#include "shell/plugin.hpp"

namespace shell::plugins {

class ProcessPlugin final : public Plugin {
 public:
  using Relaunch = std::function<void(const std::vector<std::string>& argv)>;
  // `relaunch` replaces the process image; tests pass a recorder.
  explicit ProcessPlugin(Relaunch relaunch = {});
  std::string name() const override { return "process"; }
  void register_commands(CommandTable& table) override;

  void exit(App& app, int code);
  void restart(App& app);

  // This process's arguments, argv[0] first, from /proc/self/cmdline.
  static std::vector<std::string> own_arguments();

 private:
  Relaunch relaunch_;
};

}  // namespace shell::plugins

#pragma once
// Ends the app ("exit" with a status) or restarts it: the event loop stops cleanly (plug-ins save
// their state on the way out) and the executable starts again with the same arguments. That is the
// file at the path the process started from: after an update it holds the new build.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "shell/plugin.hpp"

namespace shell::plugins {

class ProcessPlugin final : public Plugin {
 public:
  using Relaunch =
      std::function<void(const std::filesystem::path& executable, const std::vector<std::string>& argv)>;
  // `relaunch` replaces the process image; tests pass a recorder.
  explicit ProcessPlugin(Relaunch relaunch = {});
  std::string name() const override { return "process"; }
  void register_commands(CommandTable& table) override;

  void exit(App& app, int code);
  void restart(App& app);

  // This process's arguments, argv[0] first, from /proc/self/cmdline.
  static std::vector<std::string> own_arguments();
  // The path this process was started from, as recorded when the plug-in was made.
  const std::filesystem::path& executable() const { return executable_; }

 private:
  Relaunch relaunch_;
  std::filesystem::path executable_;
};

}  // namespace shell::plugins

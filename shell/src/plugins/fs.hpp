#pragma once
// File access for the page. The app grants these commands without any path scope, and a grant
// without a scope allows no path: every call is refused, after its arguments are checked.
#include <string>

#include "shell/plugin.hpp"

namespace shell::plugins {

class FsPlugin final : public Plugin {
 public:
  std::string name() const override { return "fs"; }
  void register_commands(CommandTable& table) override;
};

}  // namespace shell::plugins

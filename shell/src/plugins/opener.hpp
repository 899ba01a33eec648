#pragma once
// "shell:open": web and mail links go to the user's browser or mail program. Nothing else opens:
// no files, no programs, no other schemes, so a page cannot make the desktop run something.
#include <string>
#include <string_view>

#include "shell/plugin.hpp"

namespace shell::plugins {

// The text of the refusal, or nothing when `url` is an http, https or mailto link.
Status check_openable(std::string_view url);

class OpenerPlugin final : public Plugin {
 public:
  std::string name() const override { return "shell"; }
  void register_commands(CommandTable& table) override;
};

}  // namespace shell::plugins

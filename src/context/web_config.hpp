#pragma once
// Hands the web UI its settings (platform address, image host, …) before any page script runs.
#include "shell/plugin.hpp"

namespace context {

class WebConfigPlugin final : public shell::Plugin {
 public:
  explicit WebConfigPlugin(shell::Json config) : config_(std::move(config)) {}
  std::string name() const override { return "web-config"; }
  std::string init_script() const override;

 private:
  shell::Json config_;
};

}  // namespace context

#pragma once
// Everything the shell needs to know about the application, fixed when the app is built.
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "shell/assets.hpp"
#include "shell/commands.hpp"
#include "shell/image.hpp"
#include "shell/result.hpp"
#include "shell/window.hpp"

namespace shell {

struct Identity {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string executable;
  std::string description;
};

// Directives in order, each with its sources in order.
using ContentPolicy = std::vector<std::pair<std::string, std::vector<std::string>>>;

// Commands a window may call: plug-in commands as "plugin:command" (e.g. "window:hide"), host commands as
// "host:command". Nothing is open by default: a window reaches only what one of its capabilities lists.
struct Capability {
  std::string identifier;
  std::vector<std::string> windows;  // labels; one ending in "*" names every label starting with the rest
  std::set<std::string> permissions;
};

struct Context {
  Identity identity;
  std::vector<WindowConfig> windows;
  std::shared_ptr<const AssetTable> assets;
  ContentPolicy content_policy;
  std::vector<Capability> capabilities;
  Json plugin_config = Json::object();  // plug-in name -> its settings
  Image default_window_icon;

  bool allows(const std::string& window, const std::string& permission) const;
};

// A capability granting every command of a host table to `windows` (for tools and tests; the app lists
// its grants by name).
Capability grant_all(std::string identifier, std::vector<std::string> windows, const CommandTable& table);

// Renders a policy as one header value: "a b c; d e".
std::string render_policy(const ContentPolicy& policy);

}  // namespace shell

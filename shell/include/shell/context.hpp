#pragma once
// Everything the shell needs to know about the application, fixed when the app is built.
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "shell/assets.hpp"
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

// Plug-in commands a window may call, as "plugin:command" (e.g. "window:hide"). Host commands are open
// to all, except those some capability lists as "host:command": those only to that capability's windows.
struct Capability {
  std::string identifier;
  std::vector<std::string> windows;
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
  // Whether any capability lists `permission`, i.e. it is not open to every window.
  bool restricts(const std::string& permission) const;
};

// Renders a policy as one header value: "a b c; d e".
std::string render_policy(const ContentPolicy& policy);

}  // namespace shell

/*
 * Checks window permissions against capabilities, builds a capability granting every host command,
 * and renders a content policy as one string.
 */
#include "shell/context.hpp"

#include <algorithm>

namespace shell {

bool Context::allows(const std::string& window, const std::string& permission) const {
  // An entry ending in '*' matches by prefix: 'main-*' allows 'main-2', and '*' on its own allows
  // every window.
  auto names = [&](const std::string& entry) {
    return entry.ends_with('*') ? window.starts_with(std::string_view(entry).substr(0, entry.size() - 1))
                                : entry == window;
  };
  return std::ranges::any_of(capabilities, [&](const Capability& c) {
    // The window and the permission must both match within the same capability.
    return std::ranges::any_of(c.windows, names) && c.permissions.contains(permission);
  });
}

Capability grant_all(std::string identifier, std::vector<std::string> windows, const CommandTable& table) {
  Capability capability{std::move(identifier), std::move(windows), {}};
  for (const auto& [name, _] : table) capability.permissions.insert("host:" + name);
  return capability;
}

std::string render_policy(const ContentPolicy& policy) {
  std::string out;
  for (const auto& [directive, sources] : policy) {
    // Directives are joined by '; ' with their sources after spaces, as in "default-src 'self';
    // img-src data:", in the policy's iteration order.
    if (!out.empty()) out += "; ";
    out += directive;
    for (const auto& s : sources) {
      out += ' ';
      out += s;
    }
  }
  return out;
}

}  // namespace shell

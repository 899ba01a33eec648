/*
 * Assembles the shell context from fixed parts and from settings. The content policy and plug-in
 * settings are derived from `settings`, the assets and window icon are moved in, and the main
 * window is the only window listed.
 */
#include "context/generate_context.hpp"

#include "context/capability.hpp"
#include "context/content_policy.hpp"
#include "context/identity.hpp"
#include "context/plugin_config.hpp"
#include "context/window_config.hpp"

namespace context {

shell::Context generate_context(const Settings& settings, std::shared_ptr<const shell::AssetTable> assets,
                                shell::Image window_icon) {
  shell::Context c;
  c.identity = identity();
  c.windows = {main_window()};
  c.assets = std::move(assets);
  c.content_policy = content_policy(settings);
  c.capabilities = capabilities();
  c.plugin_config = plugin_config(settings);
  c.default_window_icon = std::move(window_icon);
  return c;
}

}  // namespace context

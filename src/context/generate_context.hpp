#pragma once
#include <memory>

#include "context/settings.hpp"
#include "shell/context.hpp"

namespace context {

// The application context: identity, main window, assets, content policy, capabilities, plug-in settings.
shell::Context generate_context(const Settings& settings, std::shared_ptr<const shell::AssetTable> assets,
                                shell::Image window_icon);

}  // namespace context

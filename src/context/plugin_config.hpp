#pragma once
#include "context/settings.hpp"
#include "shell/result.hpp"

namespace context {

// Settings of the plug-ins, keyed by plug-in name: deep-link schemes, updater endpoint and key,
// the URLs the HTTP plug-in may reach, and what the web UI needs to know at start.
shell::Json plugin_config(const Settings& settings);

}  // namespace context

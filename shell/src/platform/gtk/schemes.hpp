#pragma once
#include "platform/gtk/runtime.hpp"

namespace shell::gtk {

// Registers "app" (pages and files) and "ipc" (commands) on the runtime's web context.
void register_schemes(Runtime& runtime);

}  // namespace shell::gtk

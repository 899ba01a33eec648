#pragma once
#include "platform/gtk/runtime.hpp"

namespace shell::gtk {

// Registers "app" (pages and files) and "ipc" (commands) on the runtime's web context.
void register_schemes(Runtime& runtime);

// The script message handler pages send commands through (name kIpcHandler), for one view.
inline constexpr const char* kIpcHandler = "qelt";
void attach_ipc_channel(Runtime& runtime, WebKitUserContentManager* content, WebKitWebView* view);

}  // namespace shell::gtk

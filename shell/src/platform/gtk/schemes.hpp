#pragma once
#include "platform/gtk/runtime.hpp"

namespace shell::gtk {

// Registers "app" (pages and files) and "ipc" (commands) on the runtime's web context.
void register_schemes(Runtime& runtime);

// The script message handler commands travel through (name kIpcHandler), for one view. It lives in a
// script world of its own (kIpcWorld), where a bridge in every frame hears the page's "qelt:ipc"
// events and forwards them with its own frame's origin, which the page cannot reach or forge: a
// message names no sending frame of its own.
inline constexpr const char* kIpcHandler = "qelt";
inline constexpr const char* kIpcWorld = "qelt-ipc";
void attach_ipc_channel(Runtime& runtime, WebKitUserContentManager* content, WebKitWebView* view);

}  // namespace shell::gtk

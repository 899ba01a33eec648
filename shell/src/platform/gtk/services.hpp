#pragma once
// Desktop services the GTK backend delegates to: each lives in its own file beside this one
// (tray_sni.cpp, shortcut_x11.cpp, notify_dbus.cpp). All are called on the main thread.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "shell/backend.hpp"

namespace shell::gtk {

// A StatusNotifierItem tray icon with a D-Bus menu.
Result<std::unique_ptr<PlatformTray>> create_sni_tray(const TrayConfig& config,
                                                      const BackendOptions& options);

// Grabs `accelerator` (e.g. "CommandOrControl+Shift+M") on the X11 root window; `handler` gets
// press and release, on the main thread.
Status grab_shortcut(const std::string& accelerator, ShortcutHandler handler);
Status ungrab_shortcut(const std::string& accelerator);

// A freedesktop notification over the session bus. Main thread; `done` runs there once the server has
// answered. The body is escaped for servers that read markup: it is shown as the text it is.
void send_notification(const Notification& notification, std::function<void(Status)> done);
// `text` with &, < and > as entities, for a server that reads the body as markup.
std::string escape_markup(std::string_view text);

}  // namespace shell::gtk

// Stand-ins until the desktop services are built into this backend; each fails plainly.
#include "platform/gtk/services.hpp"

namespace shell::gtk {

Result<std::unique_ptr<PlatformTray>> create_sni_tray(const TrayConfig&, const BackendOptions&) {
  return fail("tray not available");
}

Status grab_shortcut(const std::string&, ShortcutHandler) { return fail("global shortcuts not available"); }

Status ungrab_shortcut(const std::string&) { return fail("global shortcuts not available"); }

Status send_notification(const Notification&) { return fail("notifications not available"); }

}  // namespace shell::gtk

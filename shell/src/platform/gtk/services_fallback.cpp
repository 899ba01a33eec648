// Stand-in until the X11 key grabs are built into this backend; fails plainly.
#include "platform/gtk/services.hpp"

namespace shell::gtk {

Status grab_shortcut(const std::string&, ShortcutHandler) { return fail("global shortcuts not available"); }

Status ungrab_shortcut(const std::string&) { return fail("global shortcuts not available"); }

}  // namespace shell::gtk

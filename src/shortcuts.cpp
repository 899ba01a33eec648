#include "shortcuts.hpp"

#include <spdlog/spdlog.h>

namespace shortcuts {

shell::Status register_shortcuts(shell::App& app) {
  auto& backend = app.backend();
  (void)backend.unregister_shortcut(kToggleAccelerator);  // nothing is registered on a normal start
  auto ok = backend.register_shortcut(kToggleAccelerator, [&app](shell::ShortcutState state) {
    if (state != shell::ShortcutState::pressed) return;
    auto* main = app.window("main");
    if (!main) return;
    if (main->is_visible()) {
      main->hide();
    } else {
      main->show();
      main->set_focus();
    }
  });
  if (!ok) return ok;
  spdlog::info("Registered global shortcut: Ctrl+Shift+L");
  return {};
}

}  // namespace shortcuts

/*
 * Describes the main window: centred, 1280 × 800, frameless and transparent, loading index.html.
 * It can be resized down to 800 × 600 and is shown with focus when it opens.
 */
#include "context/window_config.hpp"

namespace context {

shell::WindowConfig main_window() {
  return shell::WindowConfig{
      .label = "main",
      .url = "index.html",
      .title = "QELT",
      .size = {1280, 800},
      .min_size = shell::Size{800, 600},
      .center = true,
      .resizable = true,
      .maximizable = true,
      .minimizable = true,
      .closable = true,
      .visible = true,
      .focus = true,
      .decorations = false,  // the web UI draws its own title bar
      .transparent = true,
      .shadow = true,
      .fullscreen = false,
      .maximized = false,
      .always_on_top = false,
  };
}

}  // namespace context

#pragma once
#include "shell/window.hpp"

namespace context {

// The main window as the app opens it; the window-state plug-in then restores what the user changed.
shell::WindowConfig main_window();

}  // namespace context

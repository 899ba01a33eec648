#pragma once
// Global shortcuts: the window toggle the host owns, and the call UI's push-to-talk key.
#include <mutex>
#include <optional>
#include <string>

#include "shell/app.hpp"

namespace shortcuts {

inline constexpr const char* kToggleAccelerator = "Control+Shift+L";

// The push-to-talk shortcut currently registered, if any.
struct PttState {
  std::mutex mutex;
  std::optional<std::string> shortcut;
};

// Registers Control+Shift+L, which hides the main window when it is visible and shows and focuses it
// otherwise. Main thread.
shell::Status register_shortcuts(shell::App& app);

}  // namespace shortcuts

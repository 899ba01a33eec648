#pragma once
// Global shortcuts: the window toggle the host owns, and the call UI's push-to-talk key.
#include <mutex>
#include <optional>
#include <string>

#include "shell/app.hpp"
#include "shell/commands.hpp"

namespace shortcuts {

inline constexpr const char* kToggleAccelerator = "Control+Shift+L";

// The push-to-talk shortcut currently registered (its canonical accelerator), if any.
struct PttState {
  std::mutex mutex;
  std::optional<std::string> shortcut;
};

// Registers Control+Shift+L, which hides the main window when it is visible and shows and focuses it
// otherwise. Main thread.
shell::Status register_shortcuts(shell::App& app);

// Replaces the push-to-talk shortcut with `accelerator`: "ptt-down" on press, "ptt-up" on release, to
// the main window. An accelerator that does not parse leaves the old one in place; a refused
// registration leaves none. Any thread.
shell::Status set_ptt_shortcut(shell::App& app, const std::string& accelerator);

// Releases the push-to-talk shortcut, if one is registered. Never fails. Any thread.
void clear_ptt_shortcut(shell::App& app);

// The host commands `set_ptt_shortcut` and `clear_ptt_shortcut`.
shell::CommandTable command_table();

}  // namespace shortcuts

#pragma once
// Accelerator texts ("control+shift+KeyL", "Control+Shift+L", "F13") and the global-shortcut plug-in.
// Every spelling of one combination parses to the same Accelerator, so a backend that keys its grabs by
// `text()` sees "control+shift+KeyL" and "Control+Shift+L" as the same shortcut.
#include <cstdint>
#include <string>
#include <string_view>

#include "shell/app.hpp"

namespace shell::plugins {

enum Modifier : uint8_t { kControl = 1, kAlt = 2, kShift = 4, kSuper = 8 };

struct Accelerator {
  uint8_t modifiers = 0;  // Modifier bits
  std::string key;        // canonical key name: "L", "7", "F13", "Space", "Backquote", "ArrowUp", ...
  std::string keysym;     // the X11 keysym name of the key: "l", "7", "F13", "space", "grave", "Up", ...

  // Canonical spelling: modifiers in the order Control, Alt, Shift, Super, then the key ("Control+Shift+L").
  std::string text() const;
  friend bool operator==(const Accelerator&, const Accelerator&) = default;
};

// Modifier names (any case): control/ctrl/commandorcontrol/cmdorctrl, alt/option, shift,
// super/meta/command/cmd. The key comes last: a web key code name (KeyA, Digit0, F1–F24, Space,
// Backquote, Minus, Equal, BracketLeft, ArrowUp, Enter, Tab, Numpad0, …) or its plain form (A, 0, Up).
// The error is a short sentence saying what is wrong, e.g. "unknown key 'NotAKey'".
Result<Accelerator> parse_accelerator(std::string_view text);

// The global-shortcut plug-in: it owns no shortcuts itself; the host registers them through the backend.
// On exit it releases what is still registered.
class GlobalShortcutPlugin final : public Plugin {
 public:
  std::string name() const override { return "global-shortcut"; }
  void on_exit(App& app) override;
  // Main thread.
  Status register_shortcut(App& app, const std::string& accelerator, ShortcutHandler handler);
  Status unregister_shortcut(App& app, const std::string& accelerator);

 private:
  std::vector<std::string> registered_;
};

}  // namespace shell::plugins

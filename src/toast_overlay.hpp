#pragma once
// The always-on-top window that shows themed toasts. The host only creates, shows and hides it and
// hands each toast to its page as "new-toast"; the page stacks and times out the cards.
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shell/app.hpp"
#include "shell/commands.hpp"
#include "shell/window.hpp"

namespace toast_overlay {

inline constexpr const char* kLabel = "toast-overlay";

// The payload of "new-toast"; passed through unchanged.
struct ToastData {
  std::string id;
  std::string sender_name;
  std::optional<std::string> sender_avatar;
  std::string content;
  std::string chat_id;
};

// Whether the overlay window is shown; guarded by its mutex.
struct OverlayState {
  std::mutex mutex;
  bool shown = false;
  // Toasts are emitted as soon as the window exists, before its page listens: until the page has
  // collected them once, they are also kept here for it.
  bool page_listening = false;
  std::vector<ToastData> unheard;
};

// Keys in the order the page expects: id, sender_name, sender_avatar (null when absent), content, chat_id.
shell::OrderedJson to_json(const ToastData& toast);

// Top-left corner in logical pixels, 20 pixels in from the right and bottom edges of `monitor`, whose
// size is physical.
shell::Position overlay_position(const shell::Monitor& monitor);

// How the overlay window is built on `monitor`.
shell::WindowConfig overlay_window_config(const shell::Monitor& monitor);

// Shows the overlay (building it on the first toast) and emits "new-toast". Any thread but the main one.
shell::Status show_toast(shell::App& app, const ToastData& toast);

// Hides the overlay if it exists. Any thread but the main one.
shell::Status hide_overlay(shell::App& app);

// The toasts emitted before the overlay's page first asked; from then on none are kept.
std::vector<ToastData> take_unheard(shell::App& app);

// The host commands `show_themed_toast`, `hide_toast_overlay` and `take_unheard_toasts` (the overlay
// page's, once it listens).
shell::CommandTable command_table();

}  // namespace toast_overlay

#pragma once
// System notifications: the desktop's own notification bubbles, as opposed to the themed overlay toasts.
#include <string>

#include "shell/app.hpp"
#include "shell/commands.hpp"

namespace notifications {

// Shows one notification with `title` and `body` as given; each call is a separate notification. Any
// thread; `done` gets the outcome once the system has answered, on the main thread.
void show_notification(shell::App& app, const std::string& title, const std::string& body,
                       std::function<void(shell::Status)> done);

// The host command `show_notification`.
shell::CommandTable command_table();

}  // namespace notifications

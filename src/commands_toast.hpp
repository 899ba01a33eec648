#pragma once
// The overlay's way back into the app: a click on a toast brings the main window forward on that
// toast's chat. Only the overlay window may send it (see context/capability.cpp).
#include <optional>
#include <string>
#include <string_view>

#include "shell/commands.hpp"
#include "shell/result.hpp"

namespace shell {
class App;
}

namespace commands {

inline constexpr const char* kOpenChatFromToast = "open_chat_from_toast";

// Decoded arguments: {"chatId": "<decimal id>"}.
struct OpenChatArgs {
  std::string chat_id;
};

// A chat id as ids travel to the host: decimal digits without a leading zero, at most 2^64 - 1.
bool is_chat_id(std::string_view text);

// The deep link that opens chat `chat_id` in the web UI.
std::string chat_link(std::string_view chat_id);

// Shows and focuses "main" and hands it the chat's link as "deep-link". Any thread but the main one.
shell::Result<shell::Json> open_chat_from_toast(shell::App& app, const OpenChatArgs& args);

// The command `open_chat_from_toast`.
shell::CommandTable toast_command_table();

}  // namespace commands

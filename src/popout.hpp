#pragma once
// A chat popped out of the main window into a small window of its own, "chat_<chatId>", showing
// only that chat (the page at "/messages/<chatId>?mode=popout").
#include <string>
#include <string_view>

#include "shell/app.hpp"

namespace popout {

inline constexpr std::string_view kLabelPrefix = "chat_";

struct PopOutChatArgs {
  std::string chat_id;  // {"chatId": "123"}: decimal digits only
};

bool is_chat_window(std::string_view label);
// 420 px in from the main window's right edge and 100 px below its top, as a browser pop-up would be.
shell::Position chat_window_position(shell::Position main_position, shell::Size main_size);
shell::WindowConfig chat_window_config(const std::string& chat_id, std::optional<shell::Position> position);

// Opens the chat's window, or shows and focuses it when it is open already.
shell::Result<shell::Json> pop_out_chat(shell::App& app, const PopOutChatArgs& args);

// `pop_out_chat` {chatId}.
shell::CommandTable command_table();

}  // namespace popout

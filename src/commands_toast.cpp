#include "commands_toast.hpp"

#include <algorithm>

#include "protocol.hpp"
#include "shell/app.hpp"

namespace commands {

bool is_chat_id(std::string_view text) {
  constexpr std::string_view kMax = "18446744073709551615";
  if (text.empty() || text.size() > kMax.size() || text.front() == '0') return false;
  if (!std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; })) return false;
  // Same length: digit strings compare like the numbers they spell.
  return text.size() < kMax.size() || text <= kMax;
}

std::string chat_link(std::string_view chat_id) { return "qelt://open/messages/" + std::string(chat_id); }

shell::Result<shell::Json> open_chat_from_toast(shell::App& app, const OpenChatArgs& args) {
  // The overlay is a page too: it names a chat, never a link of its own making.
  if (!is_chat_id(args.chat_id)) {
    return shell::fail(
        shell::argument_error(kOpenChatFromToast, "chatId", "expected a chat id in decimal digits"));
  }
  return app
      .on_main([&]() -> shell::Result<shell::Json> {
        if (!app.window("main")) return shell::fail("Window not found");
        protocol::handle_deep_link(app, chat_link(args.chat_id));
        return shell::Json(nullptr);
      })
      .get();
}

shell::CommandTable toast_command_table() {
  return {
      {kOpenChatFromToast,
       [](shell::App& app, const shell::Invocation& call) -> shell::Result<shell::Json> {
         auto chat_id = shell::decode_arg<std::string>(call, "chatId");
         if (!chat_id) return shell::fail(chat_id.error());
         return open_chat_from_toast(app, {*chat_id});
       }},
  };
}

}  // namespace commands

/*
 * Pop-out chat windows. The command checks the chat id, and pop_out_chat then runs on the main
 * thread. It either brings an open "chat_<id>" window forward or creates one from
 * chat_window_config, placed next to "main" when that window exists and centred otherwise.
 */
#include "popout.hpp"

#include <algorithm>
#include <cctype>

namespace popout {

// Any label that begins with the prefix counts, whatever follows it.
bool is_chat_window(std::string_view label) { return label.starts_with(kLabelPrefix); }

// Example: main at (100, 50) and 1200 wide gives (880, 150). With the pop-out's 400 px width, that
// leaves it 20 px in from main's right edge.
shell::Position chat_window_position(shell::Position main_position, shell::Size main_size) {
  return {main_position.x + main_size.width - 420, main_position.y + 100};
}

shell::WindowConfig chat_window_config(const std::string& chat_id, std::optional<shell::Position> position) {
  shell::WindowConfig config;
  config.label = std::string(kLabelPrefix) + chat_id;
  config.url = "/messages/" + chat_id + "?mode=popout";
  config.title = "QELT";
  config.size = {400, 600};
  config.position = position;
  // The window is centred only when no position was worked out, that is, when "main" was absent.
  config.center = !position;
  config.resizable = true;
  // The window manager draws its frame: the page shows only the chat, without a title bar of its own.
  config.decorations = true;
  config.related_to = "main";
  return config;
}

shell::Result<shell::Json> pop_out_chat(shell::App& app, const PopOutChatArgs& args) {
  return app
      .on_main([&]() -> shell::Result<shell::Json> {
        auto label = std::string(kLabelPrefix) + args.chat_id;
        // One window per chat: popping out the same id again reuses the open window instead of
        // creating a second one with the same label.
        if (auto* open = app.window(label)) {
          open->show();
          open->set_focus();
          return nullptr;
        }
        std::optional<shell::Position> position;
        if (auto* main = app.window("main"))
          position = chat_window_position(main->outer_position(), main->outer_size());
        auto made = app.create_window(chat_window_config(args.chat_id, position));
        if (!made) return shell::fail(made.error());
        return nullptr;
      })
      .get();
}

shell::CommandTable command_table() {
  return {
      {"pop_out_chat",
       [](shell::App& app, const shell::Invocation& call) -> shell::Result<shell::Json> {
         auto chat_id = shell::decode_arg<std::string>(call, "chatId");
         if (!chat_id) return shell::fail(chat_id.error());
         // The id becomes a window label and a page path: digits only, as every record id is.
         bool digits = !chat_id->empty() && chat_id->size() <= 20 &&
                       std::ranges::all_of(*chat_id, [](unsigned char c) { return std::isdigit(c) != 0; });
         if (!digits) return shell::fail(shell::argument_error(call.command, "chatId", "expected a chat id in decimal"));
         return pop_out_chat(app, {*chat_id});
       }},
  };
}

}  // namespace popout

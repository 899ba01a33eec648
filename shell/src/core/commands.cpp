/*
 * Helpers for command handlers: taking over a call's reply so it can be answered later, and
 * formatting argument errors.
 */
#include "shell/commands.hpp"

#include <stdexcept>
#include <utility>

namespace shell {

Reply answer_later(const Invocation& call) {
  if (!call.reply || !*call.reply)
    throw std::logic_error("command " + call.command + " cannot answer later here");
  // The slot is left null, so a second answer_later on the same call throws.
  return std::exchange(*call.reply, nullptr);
}

std::string argument_error(std::string_view command, std::string_view key, std::string_view reason) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(reason);
}

}  // namespace shell

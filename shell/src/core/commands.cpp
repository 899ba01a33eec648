#include "shell/commands.hpp"

namespace shell {

std::string argument_error(std::string_view command, std::string_view key, std::string_view reason) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(reason);
}

}  // namespace shell

#pragma once
#include <optional>
#include <string>

#include "shell/app.hpp"

namespace shell {

// The shell's own window and web-view commands ("plugin:window|hide" …); nullopt when `command` is not one.
std::optional<Result<Json>> window_command(App& app, const std::string& plugin, const std::string& command,
                                           const Invocation& call);

Json to_json(const Position& p);
Json to_json(const Size& s);
Json to_json(const Monitor& m);

}  // namespace shell

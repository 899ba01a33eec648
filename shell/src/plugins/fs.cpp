/*
 * Registers exists, read_text_file and write_text_file as commands that check their arguments and
 * then refuse the path, whatever it is.
 */
#include "plugins/fs.hpp"

namespace shell::plugins {
namespace {

// Always fails, naming the requested path in the message.
Result<Json> refuse(const std::string& path) {
  return fail("forbidden path: " + path + " (no file system scope is granted to this app)");
}

}  // namespace

void FsPlugin::register_commands(CommandTable& table) {
  table["exists"] = [](App&, const Invocation& call) -> Result<Json> {
    auto path = decode_arg<std::string>(call, "path");
    if (!path) return fail(path.error());
    return refuse(*path);
  };
  table["read_text_file"] = [](App&, const Invocation& call) -> Result<Json> {
    auto path = decode_arg<std::string>(call, "path");
    if (!path) return fail(path.error());
    return refuse(*path);
  };
  table["write_text_file"] = [](App&, const Invocation& call) -> Result<Json> {
    auto path = decode_arg<std::string>(call, "path");
    if (!path) return fail(path.error());
    // Data is decoded before the refusal, so a call missing data reports that argument error
    // rather than the forbidden path.
    auto data = decode_arg<Json>(call, "data");
    if (!data) return fail(data.error());
    return refuse(*path);
  };
}

}  // namespace shell::plugins

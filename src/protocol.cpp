/*
 * Single-instance handling and deep links. claim runs at start-up under a name from instance_name,
 * later launches arrive through on_second_launch, and links reach the main page as "deep-link"
 * events through App::emit_when_listening.
 */
#include "protocol.hpp"

#include <spdlog/spdlog.h>

#include <cstdio>

#include "context/identity.hpp"

namespace protocol {
namespace {

void bring_forward(shell::App& app) {
  if (auto* main = app.window("main")) {
    main->show();
    main->set_focus();
  }
}

}  // namespace

void handle_deep_link(shell::App& app, const std::string& url) {
  spdlog::info("Handling deep link: {}", url);
  // Without a main window, the link is only logged and then dropped.
  if (!app.window("main")) return;
  bring_forward(app);
  app.emit_when_listening("main", "deep-link", url);
}

void handle_launch_link(shell::App& app, const std::string& url) {
  spdlog::info("Handling deep link: {}", url);
  // Unlike handle_deep_link, this neither checks for "main" nor raises it, because no window
  // exists yet.
  app.emit_when_listening("main", "deep-link", url);
}

void on_second_launch(shell::App& app, const std::vector<std::string>& args, const std::string&) {
  // args[0] is the program. Only the second element is taken as a link; any further ones are
  // ignored.
  if (args.size() > 1) handle_deep_link(app, args[1]);
  bring_forward(app);
}

std::string instance_name(const std::optional<std::filesystem::path>& data_dir) {
  std::string name(context::kIdentifier);
  // Without a data folder, every copy uses the bare identifier, so all such copies find each
  // other.
  if (!data_dir) return name;
  uint64_t hash = 1469598103934665603ull;  // FNV-1a: stable across builds and runs
  // The normalised path is hashed, so spellings such as "a/./b" and "a/b" give the same name.
  for (unsigned char c : data_dir->lexically_normal().string()) hash = (hash ^ c) * 1099511628211ull;
  char hex[17];
  // Sixteen zero-padded hex digits plus the terminator fill `hex` exactly.
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
  return name + "-" + hex;
}

shell::plugins::InstanceClaim claim(const std::optional<std::filesystem::path>& data_dir,
                                    const std::vector<std::string>& args) {
  std::error_code error;
  auto cwd = std::filesystem::current_path(error);
  // A working folder that cannot be read is passed on as an empty string.
  auto result =
      shell::plugins::claim_single_instance(instance_name(data_dir), {args, error ? "" : cwd.string()});
  if (result.kind == shell::plugins::InstanceClaim::standalone)
    spdlog::warn("single instance: failed to notify the running copy, launching normally: {}",
                 result.warning);
  return result;
}

}  // namespace protocol

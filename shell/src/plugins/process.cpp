#include "plugins/process.hpp"

#include <spdlog/spdlog.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>

#include "shell/app.hpp"

namespace shell::plugins {
namespace {

std::mutex relaunch_mutex;
std::filesystem::path relaunch_path;
std::vector<std::string> relaunch_argv;  // set once a restart is under way

// Runs after main() has returned and the app is gone, so every plug-in has saved its state.
void relaunch_at_exit() {
  std::filesystem::path path;
  std::vector<std::string> args;
  {
    std::lock_guard lock(relaunch_mutex);
    path = relaunch_path;
    args = relaunch_argv;
  }
  if (args.empty() || path.empty()) return;
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  ::execv(path.c_str(), argv.data());
  spdlog::error("could not restart {}: execv failed: {}", path.string(), std::strerror(errno));
}

void exec_self(const std::filesystem::path& executable, const std::vector<std::string>& argv) {
  std::lock_guard lock(relaunch_mutex);
  if (relaunch_argv.empty()) std::atexit(relaunch_at_exit);
  relaunch_path = executable;
  relaunch_argv = argv;
}

// Read as the process starts, before anything can replace the file: afterwards /proc/self/exe names
// the old, deleted build. A plain buffer, so nothing here can throw before main().
char started_from[PATH_MAX] = {};
[[maybe_unused]] const ssize_t started_from_length =
    ::readlink("/proc/self/exe", started_from, sizeof started_from - 1);

}  // namespace

ProcessPlugin::ProcessPlugin(Relaunch relaunch)
    : relaunch_(relaunch ? std::move(relaunch) : exec_self), executable_(started_from) {}

std::vector<std::string> ProcessPlugin::own_arguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all{std::istreambuf_iterator<char>(in), {}};
  std::vector<std::string> args;
  size_t start = 0;
  for (size_t i = 0; i < all.size(); ++i) {
    if (all[i] == '\0') {
      args.push_back(all.substr(start, i - start));
      start = i + 1;
    }
  }
  if (start < all.size()) args.push_back(all.substr(start));
  return args;
}

void ProcessPlugin::exit(App& app, int code) {
  app.post([&app, code] { app.exit(code); });
}

void ProcessPlugin::restart(App& app) {
  relaunch_(executable_, own_arguments());
  exit(app, 0);
}

void ProcessPlugin::register_commands(CommandTable& table) {
  table["exit"] = [this](App& app, const Invocation& call) -> Result<Json> {
    auto code = decode_arg<std::optional<int32_t>>(call, "code");
    if (!code) return fail(code.error());
    exit(app, code->value_or(0));
    return nullptr;
  };
  table["restart"] = [this](App& app, const Invocation&) -> Result<Json> {
    restart(app);
    return nullptr;
  };
}

}  // namespace shell::plugins

#include "plugins/process.hpp"

#include <spdlog/spdlog.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>

#include "shell/app.hpp"

namespace shell::plugins {
namespace {

std::mutex relaunch_mutex;
std::vector<std::string> relaunch_argv;  // set once a restart is under way

// Runs after main() has returned and the app is gone, so every plug-in has saved its state.
void relaunch_at_exit() {
  std::vector<std::string> args;
  {
    std::lock_guard lock(relaunch_mutex);
    args = relaunch_argv;
  }
  if (args.empty()) return;
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  ::execv("/proc/self/exe", argv.data());
  spdlog::error("could not restart {}: execv failed", args.front());
}

void exec_self(const std::vector<std::string>& argv) {
  std::lock_guard lock(relaunch_mutex);
  if (relaunch_argv.empty()) std::atexit(relaunch_at_exit);
  relaunch_argv = argv;
}

}  // namespace

ProcessPlugin::ProcessPlugin(Relaunch relaunch) : relaunch_(relaunch ? std::move(relaunch) : exec_self) {}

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
  relaunch_(own_arguments());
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

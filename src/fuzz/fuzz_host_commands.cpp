// What a page may post to the host's commands: the first line names a host command, the rest is
// the request body. Every answer is a JSON reply or an error text, and the host keeps running.
// The full host runs on the in-memory backend with its data folder in a throwaway directory.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <string>

#include "commands.hpp"
#include "context/generate_context.hpp"
#include "lib.hpp"
#include "plugins/store.hpp"
#include "shell/app.hpp"
#include "shell/mock_backend.hpp"

namespace {

struct Host {
  std::filesystem::path dir;
  shell::MockBackend* mock = nullptr;
  std::unique_ptr<shell::App> app;
  std::unique_ptr<shell::MockRunner> runner;
  shell::CommandTable commands = lib::command_table();

  Host() {
    // In memory where there is a tmpfs: every account command saves with fsync.
    std::string pattern =
        (std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp") + std::string("/qelt-fuzz-XXXXXX");
    dir = mkdtemp(pattern.data());
    auto backend = shell::make_mock_backend();
    mock = backend.get();
    lib::Options options;
    options.data_dir = dir;
    app = lib::build(options, std::move(backend), [] {
      return context::generate_context(context::Settings{}, nullptr,
                                       {32, 32, std::vector<uint8_t>(32 * 32 * 4, 0xff)});
    });
    runner = std::make_unique<shell::MockRunner>(*app);
    if (!runner->ready()) std::abort();
    std::atexit([] { std::filesystem::remove_all(instance().dir); });
  }

  static Host& instance() {
    static Host host;
    return host;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto& host = Host::instance();
  std::string input(reinterpret_cast<const char*>(data), size);
  auto newline = input.find('\n');
  std::string command = input.substr(0, newline);
  if (!host.commands.contains(command)) return 0;
  std::string body = newline == std::string::npos ? "" : input.substr(newline + 1);

  // Each input starts from empty stores, so a finding replays from its input alone.
  auto* stores = host.app->plugin<shell::plugins::StorePlugin>();
  for (const char* file : {commands::kAccountsFile, commands::kSessionFile})
    if (auto store = stores->get_store(*host.app, file)) store->clear();
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(host.dir, ignored))
    std::filesystem::remove_all(entry.path(), ignored);

  shell::IpcRequest request{"main", "app://localhost", command, std::move(body),
                            host.app->invoke_key("main")};
  std::promise<shell::HttpResponse> answer;
  auto reply = answer.get_future();
  host.mock->post([&] {
    host.app->handle_ipc(std::move(request), [&](shell::HttpResponse r) { answer.set_value(std::move(r)); });
  });
  auto response = reply.get();
  if (response.status != 200 && response.status != 400) std::abort();
  if (response.status == 200 && response.headers.size() == 1 &&
      response.headers[0].second == "application/json" &&
      shell::Json::parse(response.body, nullptr, false).is_discarded())
    std::abort();
  return 0;
}

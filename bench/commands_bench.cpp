// Latency of the account commands through the dispatcher, with ten stored accounts.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "commands.hpp"
#include "plugins/store.hpp"
#include "shell/builder.hpp"
#include "shell/mock_backend.hpp"

namespace {
namespace fs = std::filesystem;
using shell::Json;

// Grants window "main" a "host" capability built by grant_all over every command in
// commands::command_table(), so the dispatcher's permission check lets add_account and
// get_accounts through.
shell::Context context() {
  shell::Context c;
  c.capabilities = {shell::grant_all("host", {"main"}, commands::command_table())};
  return c;
}

// Fixture: a fresh app with the store plug-in and the account commands, whose data directory is a
// new folder holding ten stored accounts.
struct TenAccounts {
  fs::path dir;
  std::unique_ptr<shell::App> app;

  TenAccounts() {
    // Beside the build by default: /tmp may be a RAM disk, where fsync costs nothing.
    const char* base = std::getenv("BENCH_DATA_DIR");
    std::string pattern = ((base ? fs::path(base) : fs::current_path()) / "commands-bench-XXXXXX").string();
    // mkdtemp rewrites the trailing XXXXXX in place with a unique suffix, which is why the pattern
    // is kept in a mutable string and passed by data().
    dir = ::mkdtemp(pattern.data());
    app = shell::Builder(shell::make_mock_backend())
              .plugin(std::make_unique<shell::plugins::StorePlugin>())
              .invoke_handler(commands::command_table())
              .data_dir(dir)
              .build(context());
    // Seeds accounts 0 to 9; the answers are discarded, so a failed add only shows up later as a
    // different stored list.
    for (int i = 0; i < 10; ++i) (void)app->invoke_sync({"add_account", "main", {{"account", account(i)}}});
  }
  // The app is destroyed before its data folder is removed; errors from remove_all are swallowed
  // through ec.
  ~TenAccounts() {
    app.reset();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  // The same index always gives the same account: account(3) has userId "1000003", username
  // "player3" and a sessionId of 64 'd' characters; callers keep i in 0 to 9.
  static Json account(int i) {
    return {{"userId", std::to_string(1000000 + i)},
            {"username", "player" + std::to_string(i)},
            {"displayName", "Player " + std::to_string(i)},
            {"avatarUrl", "https://images.example/avatar/" + std::to_string(i)},
            {"sessionId", std::string(64, static_cast<char>('a' + i))},
            {"lastActive", 1700000000000 + i}};
  }
};

void BM_AddAccount(benchmark::State& state) {
  TenAccounts host;
  int i = 0;
  for (auto _ : state) {
    // Re-adding a stored account: the list stays at ten, every call reads, changes and saves.
    auto answer =
        host.app->invoke_sync({"add_account", "main", {{"account", TenAccounts::account(i++ % 10)}}});
    // The dispatcher's error text becomes the benchmark's failure message.
    if (!answer) state.SkipWithError(answer.error().c_str());
  }
}
// Real time rather than CPU time, so time spent waiting for each save to reach the disk is
// counted.
BENCHMARK(BM_AddAccount)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_GetAccounts(benchmark::State& state) {
  TenAccounts host;
  for (auto _ : state) {
    // get_accounts takes no arguments, so an empty object is sent.
    auto answer = host.app->invoke_sync({"get_accounts", "main", Json::object()});
    if (!answer) state.SkipWithError(answer.error().c_str());
    benchmark::DoNotOptimize(answer);
  }
}
BENCHMARK(BM_GetAccounts)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

// One side of a call through the host's call media: the whole host (mock windows) joins the room
// with the real helper, and after a few seconds to settle reports what the call cost over SECONDS.
// Run by bench/call-media.sh, which starts the media server and both sides.
//   call_media_bench URL TOKEN SECONDS
// Prints one line: host CPU (% of one core) and RSS growth since before the join, the helper's CPU
// and RSS, and the packets the helper reported sent and received.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include "call_media.hpp"
#include "context/generate_context.hpp"
#include "lib.hpp"
#include "shell/mock_backend.hpp"

namespace {

using namespace std::chrono_literals;

double cpu_seconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  std::getline(in, stat);
  auto end = stat.rfind(')');
  if (end == std::string::npos) return 0;
  std::istringstream fields(stat.substr(end + 2));
  std::vector<std::string> values;
  for (std::string field; fields >> field;) values.push_back(field);
  if (values.size() < 13) return 0;
  return (std::stod(values[11]) + std::stod(values[12])) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

double rss_mib(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.starts_with("VmRSS:")) return std::stod(line.substr(6)) / 1024;
  return 0;
}

pid_t child_of(pid_t parent) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    auto name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "stat");
    std::string stat;
    std::getline(in, stat);
    auto end = stat.rfind(')');
    if (end == std::string::npos) continue;
    std::istringstream fields(stat.substr(end + 2));
    std::string state;
    pid_t ppid = 0;
    fields >> state >> ppid;
    if (ppid == parent) return std::stoi(name);
  }
  return 0;
}

// The last `stats` event the page was sent.
shell::Json last_stats(shell::MockBackend& mock) {
  shell::Json stats;
  mock.sync([] {});
  mock.sync([] {});
  auto record = mock.window_record("main");
  std::lock_guard lock(mock.mutex);
  for (const auto& script : record->scripts) {
    auto at = script.find("\"event\":\"stats\"");
    if (at == std::string::npos) continue;
    auto start = script.rfind('{', at);
    stats = shell::Json::parse(script.substr(start, script.size() - start - 1), nullptr, false);
  }
  return stats;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: call_media_bench URL TOKEN SECONDS\n";
    return 2;
  }
  lib::init_logger();
  auto backend = shell::make_mock_backend();
  auto* mock = backend.get();
  auto data = std::filesystem::temp_directory_path() / ("qelt-call-bench-" + std::to_string(::getpid()));
  lib::Options options;
  options.data_dir = data;
  auto app = lib::build(options, std::move(backend), [] {
    return context::generate_context(context::Settings{}, nullptr, {32, 32, std::vector<uint8_t>(32 * 32 * 4, 0xff)});
  });
  shell::MockRunner runner(*app);
  (void)app->invoke_sync({"plugin:event|listen", "main", {{"event", call_media::kEvent}, {"handler", 1}}});
  const pid_t self = ::getpid();
  const double rss_before = rss_mib(self);
  auto joined = app->invoke_sync({"call_media_join", "main", {{"url", argv[1]}, {"token", argv[2]}}});
  if (!joined) {
    std::cerr << "join failed: " << joined.error() << "\n";
    return 1;
  }
  std::this_thread::sleep_for(5s);
  const pid_t helper = child_of(self);
  const double host_start = cpu_seconds(self), helper_start = cpu_seconds(helper);
  const auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(std::strtol(argv[3], nullptr, 10)));
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double host_cpu = 100 * (cpu_seconds(self) - host_start) / wall;
  const double helper_cpu = 100 * (cpu_seconds(helper) - helper_start) / wall;
  const double host_rss = rss_mib(self) - rss_before, helper_rss = rss_mib(helper);
  auto stats = last_stats(*mock);
  (void)app->invoke_sync({"call_media_leave", "main", {}});
  std::printf("host_cpu=%.1f%% host_rss_growth=%.1fMiB helper_cpu=%.1f%% helper_rss=%.1fMiB sent=%s recv=%s\n", host_cpu,
              host_rss, helper_cpu, helper_rss, stats.value("sentPackets", shell::Json(0)).dump().c_str(),
              stats.value("recvPackets", shell::Json(0)).dump().c_str());
  app->exit(0);
  runner.exit_code();
  std::error_code ignored;  // the web data folder is only the bench's; a leftover is harmless
  std::filesystem::remove_all(data, ignored);
  return 0;
}

// The HTTP plug-in against a plain libcurl client, both on the same loopback server: a 1 MB reply
// and small replies (items/s = requests per second). The plug-in runs through the command
// dispatcher (fetch, fetch_send, fetch_read_body until the done flag), as the page drives it,
// minus the web view's IPC hop.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include "../shell/tests/support/local_server.hpp"
#include "plugins/http.hpp"
#include "shell/app.hpp"
#include "shell/builder.hpp"
#include "shell/mock_backend.hpp"

namespace {
using shell::Json;

// One loopback server per process, started on first use and shared by all four benchmarks so
// plug-in and curl hit the same endpoints.
shell::testing::LocalServer& server() {
  static shell::testing::LocalServer instance;
  return instance;
}

shell::App& app() {
  static std::unique_ptr<shell::App> instance = [] {
    shell::Context context;
    shell::Capability grant{"main-capability", {"main"}, {}};
    for (const char* c : {"fetch", "fetch_send", "fetch_read_body", "fetch_cancel"})
      grant.permissions.insert(std::string("http:") + c);
    context.capabilities.push_back(grant);
    context.plugin_config["http"] = {{"scope", {server().origin() + "/*"}}};
    return shell::Builder(shell::make_mock_backend())
        .plugin(std::make_unique<shell::plugins::HttpPlugin>())
        .build(context);
  }();
  return *instance;
}

// Drives the plug-in as the page does: fetch returns a resource id, fetch_send sends the request,
// then fetch_read_body is called until done. Each chunk ends in one flag byte that is not body, so
// size minus one is added and a flag of 1 stops the loop; a 65537-byte chunk ending in 0 adds
// 65536 and reads again. Any failing step throws with the dispatcher's message.
size_t plugin_fetch(const std::string& url) {
  auto& a = app();
  auto rid = a.invoke_sync({"plugin:http|fetch", "main", {{"clientConfig", {{"url", url}}}}});
  if (!rid) throw std::runtime_error(rid.error());
  auto head = a.invoke_sync({"plugin:http|fetch_send", "main", {{"rid", *rid}}});
  if (!head) throw std::runtime_error(head.error());
  size_t total = 0;
  for (;;) {
    auto chunk = a.invoke_sync({"plugin:http|fetch_read_body", "main", {{"rid", *rid}}});
    if (!chunk) throw std::runtime_error(chunk.error());
    const auto& bytes = chunk->get_binary();
    total += bytes.size() - 1;
    if (bytes.back() == 1) return total;
  }
}

// Reuses the caller's handle; the body is collected into a local string through a captureless
// lambda, which the unary plus turns into the plain function pointer libcurl's C callback needs.
size_t curl_fetch(CURL* easy, const std::string& url) {
  std::string body;
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(
      easy, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t count, void* user) -> size_t {
        static_cast<std::string*>(user)->append(data, size * count);
        // Returning the full byte count tells libcurl everything was taken; a smaller value would
        // make it abort the transfer.
        return size * count;
      });
  // Any result other than CURLE_OK throws, so a failed request cannot be counted as a short body.
  if (curl_easy_perform(easy) != CURLE_OK) throw std::runtime_error("curl failed");
  return body.size();
}

// Stops the run with an error as soon as a reply is not exactly 1048576 bytes.
void BM_PluginLargeReply(benchmark::State& state) {
  auto url = server().url("/big?size=1048576");
  for (auto _ : state)
    if (plugin_fetch(url) != 1048576) return state.SkipWithError("short body");
  // Throughput is reported from the expected size times iterations, in bytes per second.
  state.SetBytesProcessed(state.iterations() * 1048576);
}

void BM_CurlLargeReply(benchmark::State& state) {
  auto url = server().url("/big?size=1048576");
  CURL* easy = curl_easy_init();  // one handle: its connection is kept alive, like the plug-in's pool
  for (auto _ : state)
    if (curl_fetch(easy, url) != 1048576) return state.SkipWithError("short body");
  curl_easy_cleanup(easy);
  state.SetBytesProcessed(state.iterations() * 1048576);
}

// /cookies gives a small reply, so per-request overhead dominates; items per second equals
// requests per second.
void BM_PluginSmallReplies(benchmark::State& state) {
  auto url = server().url("/cookies");
  for (auto _ : state) benchmark::DoNotOptimize(plugin_fetch(url));
  state.SetItemsProcessed(state.iterations());
}

void BM_CurlSmallReplies(benchmark::State& state) {
  auto url = server().url("/cookies");
  CURL* easy = curl_easy_init();
  for (auto _ : state) benchmark::DoNotOptimize(curl_fetch(easy, url));
  curl_easy_cleanup(easy);
  state.SetItemsProcessed(state.iterations());
}

// Interleaved so a busy machine slows both sides alike.
BENCHMARK(BM_PluginLargeReply)->Unit(benchmark::kMillisecond)->MinTime(2.0);
// Both large-reply runs take at least two seconds each for a stable figure.
BENCHMARK(BM_CurlLargeReply)->Unit(benchmark::kMillisecond)->MinTime(2.0);
// Small replies use a fixed 1000 requests on each side, so both make the same number of calls.
BENCHMARK(BM_PluginSmallReplies)->Unit(benchmark::kMicrosecond)->Iterations(1000);
BENCHMARK(BM_CurlSmallReplies)->Unit(benchmark::kMicrosecond)->Iterations(1000);

}  // namespace

BENCHMARK_MAIN();

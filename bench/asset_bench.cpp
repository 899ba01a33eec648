// Serving from the embedded table: lookup plus Brotli decode, for the largest file and a small one,
// and the whole request path (normalise, look up, decode, policy) for the index page.
#include <benchmark/benchmark.h>

#include <algorithm>

#include "context/embedded.hpp"
#include "context/generate_context.hpp"
#include "shell/builder.hpp"
#include "shell/mock_backend.hpp"

namespace {

const shell::AssetEntry& largest() {
  auto entries = context::embedded_assets()->entries();
  return *std::ranges::max_element(entries, {}, &shell::AssetEntry::original_size);
}

void BM_LargestAsset(benchmark::State& state) {
  const auto& table = *context::embedded_assets();
  const auto& entry = largest();
  state.SetLabel(std::string(entry.key));
  for (auto _ : state) benchmark::DoNotOptimize(table.get(entry.key));
  state.SetBytesProcessed(int64_t(state.iterations()) * entry.original_size);
}
BENCHMARK(BM_LargestAsset)->Unit(benchmark::kMillisecond);

void BM_IndexPageRequest(benchmark::State& state) {
  auto app = shell::Builder(shell::make_mock_backend())
                 .build(context::generate_context(context::Settings{}, context::embedded_assets(),
                                                  context::default_window_icon()));
  for (auto _ : state) benchmark::DoNotOptimize(app->serve_asset("/"));
}
BENCHMARK(BM_IndexPageRequest)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

// Reads from the embedded-asset table: every get decodes its Brotli stream
// into a fresh buffer; a missing key costs one hash and one comparison.

#include <benchmark/benchmark.h>

#include "config/embedded/embedded.h"

namespace {

void BM_GetOfflinePage(benchmark::State& state) {
    const auto& table = qv::config::program_asset_table();
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto page = table.get("/index.html");
        bytes += page->size();
        benchmark::DoNotOptimize(page);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_GetOfflinePage);

void BM_GetMissingKey(benchmark::State& state) {
    const auto& table = qv::config::program_asset_table();
    for (auto _ : state) {
        auto missing = table.get("/workorders/index.html");
        benchmark::DoNotOptimize(missing);
    }
}
BENCHMARK(BM_GetMissingKey);

}  // namespace

// One page-call check against the built table, and one window-glob match.
// Each benchmark reports the heap allocations it makes per iteration.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "base/glob/glob.h"
#include "config/permissions.h"
#include "shell/acl/check.h"
#include "shell/asset_serving.h"

namespace {
// Counts every call to the replaced global operator new. Relaxed order is used because only the
// count is read, never any ordering with other memory.
std::atomic<std::size_t> allocations{0};
}  // namespace

// GCC 12 cannot see that the replaced new and delete below pair up, and warns
// at every inlined delete.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, but operator new must return a usable pointer, so a zero-size
    // request asks for one byte.
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
// Both the plain and the sized delete go to free, to pair with the malloc in new.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using qv::shell::acl::CallingPage;
using qv::shell::acl::GrantTable;

constexpr std::string_view origin = "https://service.example";

// Built once on the first call and kept for every benchmark; dereferencing assumes grant_table
// succeeded for this origin.
const GrantTable& table() {
    static const GrantTable built = std::move(*qv::config::grant_table(origin));
    return built;
}

CallingPage page_at(std::string_view url) {
    return qv::shell::acl::classify_page(*qv::Url::parse(url), qv::shell::app_asset_scheme);
}

// The allocations counted since `before`, divided by the iteration count: 300 allocations over 100
// iterations give 3.
void report_allocations(benchmark::State& state, std::size_t before) {
    state.counters["allocs_per_op"] = benchmark::Counter(
        static_cast<double>(allocations.load() - before) / static_cast<double>(state.iterations()));
}

// The table and the page are made before `before` is read, so their allocations stay out of the
// per-iteration figure.
void BM_Check(benchmark::State& state, std::string_view command, std::string_view window, std::string_view url) {
    const GrantTable& grants = table();
    const CallingPage page = page_at(url);
    const std::size_t before = allocations.load();
    for (auto _ : state) {
        auto result = qv::shell::acl::check_command(grants, command, window, window, page);
        benchmark::DoNotOptimize(result);
    }
    report_allocations(state, before);
}

// The longest allowed path: three grants, two skipped by origin, one URL-pattern test.
BENCHMARK_CAPTURE(BM_Check, service_page_desktop_info, "desktop_info", "main",
                  "https://service.example/workorders/42?tab=notes#top");
// "win-7" is reached through remote-app's "win-*" window glob, not a fixed window label.
BENCHMARK_CAPTURE(BM_Check, service_page_popup_notify, "desktop_notify", "win-7", "https://service.example/workorders");
BENCHMARK_CAPTURE(BM_Check, local_page_built_in, "plugin:window|title", "main", "qv-app://localhost/index.html");
// The same path on another origin, which the remote patterns do not cover.
BENCHMARK_CAPTURE(BM_Check, foreign_page_refused, "desktop_notify", "main", "https://evil.example/workorders");
BENCHMARK_CAPTURE(BM_Check, plugin_command_refused, "plugin:opener|open_url", "main",
                  "https://service.example/workorders");

void BM_GlobMatch(benchmark::State& state) {
    const qv::Glob glob = std::move(*qv::Glob::compile("win-*"));
    // The labels are cycled through by i & 3, with two misses: "main" and "Win-1", whose capital
    // letter differs.
    const std::string_view labels[] = {"win-42", "main", "win-", "Win-1"};
    std::size_t i = 0;
    const std::size_t before = allocations.load();
    for (auto _ : state) {
        bool matched = glob.matches(labels[i++ & 3]);
        benchmark::DoNotOptimize(matched);
    }
    report_allocations(state, before);
}
BENCHMARK(BM_GlobMatch);

}  // namespace

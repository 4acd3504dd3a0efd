// URL parsing, joining and pattern tests on the service's hot paths.
#include <benchmark/benchmark.h>

#include "base/url/url.h"
#include "base/url_pattern/url_pattern.h"

namespace {

constexpr std::string_view service_url = "https://quorvanta.example/workorders/7?tab=notes#history";

// Each iteration parses the full URL, including its query and fragment.
void parse_service_url(benchmark::State& state) {
    for (auto _ : state) {
        auto url = qv::Url::parse(service_url);
        benchmark::DoNotOptimize(url);
    }
}
BENCHMARK(parse_service_url);

void join_path_to_service_origin(benchmark::State& state) {
    // The origin is parsed once, outside the loop, so only join is timed.
    auto origin = qv::Url::parse("https://quorvanta.example");
    for (auto _ : state) {
        auto joined = origin->join("/workorders");
        benchmark::DoNotOptimize(joined);
    }
}
BENCHMARK(join_path_to_service_origin);

// The remote-content pattern: the origin with pathname, search and hash "*".
void test_url_against_service_origin_pattern(benchmark::State& state) {
    // The constructor string sets only the origin parts; pathname, search and hash are widened to
    // "*" before the pattern is built.
    auto init = qv::UrlPattern::parse_constructor_string("https://quorvanta.example");
    init->pathname = "*";
    init->search = "*";
    init->hash = "*";
    auto pattern = qv::UrlPattern::create(*init);
    auto url = qv::Url::parse(service_url);
    bool matched = false;
    for (auto _ : state) {
        matched = pattern->test(*url);
        benchmark::DoNotOptimize(matched);
    }
    // Only the last iteration's result is checked, after timing ends.
    if (!matched) state.SkipWithError("the service URL should match");
}
BENCHMARK(test_url_against_service_origin_pattern);

}  // namespace

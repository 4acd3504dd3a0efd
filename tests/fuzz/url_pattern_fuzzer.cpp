// Arbitrary bytes as a URL Pattern constructor string, as a pathname pattern,
// and as a URL tested against both.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/url_pattern/url_pattern.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    (void)qv::UrlPattern::parse_constructor_string(input);
    if (auto pattern = qv::UrlPattern::create(input, std::string_view("https://quorvanta.example/"))) {
        (void)pattern->exec("https://quorvanta.example/workorders/7?tab=notes#top");
        (void)pattern->test(input, std::string_view("https://quorvanta.example/"));
    }
    qv::UrlPatternInit init;
    init.pathname = std::string(input);
    qv::UrlPatternOptions options;
    options.ignore_case = size % 2 == 0;
    if (auto pattern = qv::UrlPattern::create(init, options)) {
        (void)pattern->exec(init);
        (void)pattern->test(input);
    }
    return 0;
}

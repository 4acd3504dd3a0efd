// Arbitrary bytes through the URL parser, a join, the setters and the origin.
// Beyond "no crash": a serialised URL parses back to itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/url/url.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    if (auto url = qv::Url::parse(input)) {
        auto again = qv::Url::parse(url->href());
        if (!again || again->href() != url->href()) std::abort();
        (void)url->origin();
        url->set_query(input);
        url->set_fragment(input);
        url->set_query(std::nullopt);
        url->set_fragment(std::nullopt);
    }
    static const auto base = qv::Url::parse("https://quorvanta.example/workorders/7?tab=notes#top");
    if (auto joined = base->join(input)) {
        auto again = qv::Url::parse(joined->href());
        if (!again || again->href() != joined->href()) std::abort();
    }
    return 0;
}

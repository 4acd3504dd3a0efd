// check_service_origin NAME VALUE [NAME VALUE ...]: the build's check of its
// service origins with the program's own readers. The program parses the
// origin with its URL parser and the grant table makes its remote pattern
// from the text, so a value passes only when the parser reads it back
// unchanged (an IPv4 part with a leading zero, a host in capitals or an
// international name that does not decode would be read as another origin,
// or not at all) and the pattern made from it covers the parsed origin.
// Prints why for the first value that fails and exits 1.

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "base/url/url.h"
#include "shell/acl/grant_table_builder.h"

namespace {

using qv::Url;

// What is wrong with `value` as the program reads it; none when nothing is.
std::optional<std::string> service_origin_problem(std::string_view value) {
    auto url = Url::parse(value);
    if (!url) return "the program's URL parser refuses it (" + url.error() + ")";
    if (url->scheme() != "https") return std::string("its scheme is not https");
    if (url->origin() != value || url->href() != std::string(value) + "/") {
        return "the program reads it as \"" + url->href() + "\"; give \"" + url->origin() +
               "\" if that is the service";
    }
    auto pattern = qv::shell::acl::parse_remote_url_pattern(value);
    if (!pattern) return "the grant table cannot make a pattern of it (" + pattern.error() + ")";
    if (!pattern->pattern->test(*url)) return std::string("the grant table's pattern made of it misses the service");
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc % 2 == 0) {
        std::fprintf(stderr, "usage: %s NAME VALUE [NAME VALUE ...]\n", argv[0]);
        return 2;
    }
    for (int i = 1; i + 1 < argc; i += 2) {
        if (auto problem = service_origin_problem(argv[i + 1])) {
            std::fprintf(stderr, "%s is \"%s\", which is not a service origin: %s.\n", argv[i], argv[i + 1],
                         problem->c_str());
            return 1;
        }
    }
    return 0;
}

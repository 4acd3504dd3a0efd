#pragma once
// https://urlpattern.spec.whatwg.org/#canon-processing-for-init

#include <string_view>

#include "base/result/result.h"
#include "base/url_pattern/url_pattern.h"

namespace qv::url_pattern {

// Whether an init describes a pattern (kept as pattern text) or a URL (canonicalised).
enum class InitType : unsigned char { pattern, url };

// https://urlpattern.spec.whatwg.org/#process-a-urlpatterninit
// `defaults` gives the starting value of each component (the standard's
// protocol ... hash arguments); absent ones start absent.
Result<UrlPatternInit> process_init(const UrlPatternInit& init, InitType type, const UrlPatternInit& defaults);

// https://urlpattern.spec.whatwg.org/#hostname-pattern-is-an-ipv6-address
bool hostname_pattern_is_an_ipv6_address(std::string_view input);

}  // namespace qv::url_pattern

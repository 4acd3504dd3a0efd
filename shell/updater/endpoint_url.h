#pragma once
// The check request's URL: an endpoint template with its placeholders filled.

#include <string>
#include <string_view>

#include "base/result/result.h"
#include "base/semver/semver.h"
#include "base/url/url.h"
#include "shell/updater/release_keys.h"

namespace qv::shell::updater {

// The running version as it goes into the URL: bytes below 0x20, 0x7F, "+"
// and bytes of 0x80 and above become "%XX" (upper-case hex).
std::string percent_encode_version(std::string_view version);

// Replaces, in this order, the encoded placeholders ("%7B%7Bcurrent_version%7D%7D",
// ...) that the URL parser leaves in a path, then the plain ones ("{{target}}",
// ...) of a query, in the endpoint's serialisation; then parses the result.
Result<Url> fill_endpoint_template(const Url& endpoint, const SemVer& current_version,
                                   const ReleaseTarget& release);

}  // namespace qv::shell::updater

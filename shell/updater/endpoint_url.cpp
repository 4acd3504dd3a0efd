/*
 * Fills an endpoint template by replacing placeholders in the endpoint's serialised text and
 * parsing the result again. Only the version is percent-encoded; the target, arch and bundle type
 * values are inserted as they are.
 */
#include "shell/updater/endpoint_url.h"

#include <array>
#include <utility>

namespace qv::shell::updater {

namespace {

// The search resumes after the inserted text, so a value that contains the same placeholder is not
// replaced again.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

}  // namespace

std::string percent_encode_version(std::string_view version) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (char c : version) {
        auto byte = static_cast<unsigned char>(c);
        // For example, "1.2.3+build" becomes "1.2.3%2Bbuild". A space (0x20) and other printable
        // ASCII characters are kept as they are.
        if (byte < 0x20 || byte == 0x7F || byte == '+' || byte >= 0x80) {
            out += '%';
            out += hex[byte >> 4];
            out += hex[byte & 0xF];
        } else {
            out += c;
        }
    }
    return out;
}

Result<Url> fill_endpoint_template(const Url& endpoint, const SemVer& current_version,
                                   const ReleaseTarget& release) {
    const std::string version = percent_encode_version(current_version.to_string());
    // The encoded forms come first in this list, which sets the order in which the replacements
    // are applied.
    const std::array<std::pair<std::string_view, std::string_view>, 8> replacements{{
        {"%7B%7Bcurrent_version%7D%7D", version},
        {"%7B%7Btarget%7D%7D", release.target},
        {"%7B%7Barch%7D%7D", release.arch},
        {"%7B%7Bbundle_type%7D%7D", release.bundle_type},
        {"{{current_version}}", version},
        {"{{target}}", release.target},
        {"{{arch}}", release.arch},
        {"{{bundle_type}}", release.bundle_type},
    }};
    std::string text = endpoint.href();
    for (const auto& [placeholder, value] : replacements) replace_all(text, placeholder, value);
    return Url::parse(text);
}

}  // namespace qv::shell::updater

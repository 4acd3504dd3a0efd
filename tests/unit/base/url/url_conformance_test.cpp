// Every entry of the web-platform-tests URL parser data.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "base/url/url.h"
#include "conformance_data.h"

namespace qv::url_conformance {
namespace {

// Entries known to fail, keyed by input (and base, after a space, when there is one),
// with the reason. Nothing else may fail.
const std::map<std::string, std::string> known_failures = {
};

std::string key_of(const nlohmann::json& entry) {
    std::string key = entry["input"].get<std::string>();
    if (entry["base"].is_string()) key += " " + entry["base"].get<std::string>();
    return key;
}

// The URL API's getters, from our accessors.
std::map<std::string, std::string> getters_of(const Url& url) {
    std::string hostname(url.host().value_or(""));
    std::string port = url.port() ? std::to_string(*url.port()) : "";
    return {
        {"href", url.href()},
        {"protocol", std::string(url.scheme()) + ":"},
        {"username", std::string(url.username())},
        {"password", std::string(url.password())},
        {"hostname", hostname},
        {"host", port.empty() ? hostname : hostname + ":" + port},
        {"port", port},
        {"pathname", std::string(url.path())},
        {"search", std::string(url.search())},
        {"hash", std::string(url.hash())},
        {"origin", url.origin()},
    };
}

// The differences between what an entry expects and what we produce; empty when it passes.
std::string mismatches(const nlohmann::json& entry) {
    std::optional<Url> base;
    if (entry["base"].is_string()) {
        auto parsed_base = Url::parse(entry["base"].get<std::string>());
        if (!parsed_base) return entry.contains("failure") ? "" : "base failed: " + parsed_base.error();
        base = *parsed_base;
    }
    const std::string input = entry["input"].get<std::string>();
    auto url = base ? Url::parse(input, *base) : Url::parse(input);
    if (entry.contains("failure")) return url ? "parsed as " + url->href() + ", expected failure" : "";
    if (!url) return "failed: " + url.error();
    std::string out;
    for (const auto& [name, actual] : getters_of(*url)) {
        if (!entry.contains(name)) continue;
        const std::string expected = entry[name].get<std::string>();
        if (actual != expected) out += name + ": got \"" + actual + "\", expected \"" + expected + "\"; ";
    }
    return out;
}

TEST(UrlConformance, EveryEntryOfUrlTestData) {
    test::expect_only_known_failures("urltestdata.json", known_failures, key_of, mismatches);
}

}  // namespace
}  // namespace qv::url_conformance

// Every entry of the web-platform-tests URL Pattern data, checked the way the
// web-platform-tests harness checks it.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "base/url_pattern/url_pattern.h"
#include "tests/unit/base/url/conformance_data.h"

namespace qv::url_pattern_conformance {
namespace {

using nlohmann::json;

// Entries known to fail, keyed by the entry's pattern and inputs as compact JSON,
// with the reason. Nothing else may fail.
const std::map<std::string, std::string> known_failures = {
    // The standard compiles the port with "canonicalize a port" without the protocol,
    // so "80 " becomes "80", not the default port's "".
    {R"key([{"port":"80 ","protocol":"http"}] [{"port":"80","protocol":"http"}])key",
     "expects the default port dropped from a port pattern with a trailing space"},
    // These entries have no inputs and ask for a hostname pattern equal to the text
    // given while expecting it to match a different hostname and an empty port
    // pattern the init never sets; no implementation can meet both.
    {R"key([{"hostname":"bad#hostname"}] [])key", "inconsistent entry without inputs"},
    {R"key([{"hostname":"bad%hostname"}] [])key", "inconsistent entry without inputs"},
    {R"key([{"hostname":"bad/hostname"}] [])key", "inconsistent entry without inputs"},
    {R"key([{"hostname":"bad\nhostname"}] [])key", "inconsistent entry without inputs"},
    {R"key([{"hostname":"bad\rhostname"}] [])key", "inconsistent entry without inputs"},
    {R"key([{"hostname":"bad\thostname"}] [])key", "inconsistent entry without inputs"},
    // ECMAScript ends an optional group's iteration that matches the empty string
    // (the group stays undefined); ICU records the empty match.
    {R"key([{"pathname":"*{}**?"}] [{"pathname":"foobar"}])key", "ECMAScript empty-iteration rule"},
};

const char* const component_names[] = {"protocol", "username", "password", "hostname",
                                       "port",     "pathname", "search",   "hash"};

std::optional<std::string>* init_field(UrlPatternInit& init, const std::string& name) {
    if (name == "protocol") return &init.protocol;
    if (name == "username") return &init.username;
    if (name == "password") return &init.password;
    if (name == "hostname") return &init.hostname;
    if (name == "port") return &init.port;
    if (name == "pathname") return &init.pathname;
    if (name == "search") return &init.search;
    if (name == "hash") return &init.hash;
    if (name == "baseURL") return &init.base_url;
    return nullptr;
}

UrlPatternInit init_of(const json& object) {
    UrlPatternInit init;
    for (const auto& [key, value] : object.items()) {
        if (auto* field = init_field(init, key)) *field = value.get<std::string>();
    }
    return init;
}

const std::string& pattern_string(const UrlPattern& pattern, const std::string& name) {
    if (name == "protocol") return pattern.protocol();
    if (name == "username") return pattern.username();
    if (name == "password") return pattern.password();
    if (name == "hostname") return pattern.hostname();
    if (name == "port") return pattern.port();
    if (name == "pathname") return pattern.pathname();
    if (name == "search") return pattern.search();
    return pattern.hash();
}

const UrlPatternComponentResult& component_result(const UrlPatternResult& result, const std::string& name) {
    if (name == "protocol") return result.protocol;
    if (name == "username") return result.username;
    if (name == "password") return result.password;
    if (name == "hostname") return result.hostname;
    if (name == "port") return result.port;
    if (name == "pathname") return result.pathname;
    if (name == "search") return result.search;
    return result.hash;
}

// The constructor call that `new URLPattern(...entry.pattern)` makes. The
// overloads are (input, baseURL, options) and (input, options): with three
// arguments the second is a base URL text and the third must be options.
Result<UrlPattern> construct(const json& args) {
    UrlPatternOptions options;
    std::optional<std::string> base;
    if (args.size() == 3 && (!args[1].is_string() || !args[2].is_object())) return fail("no such overload");
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i].is_object()) options.ignore_case = args[i].value("ignoreCase", false);
        if (args[i].is_string()) base = args[i].get<std::string>();
    }
    if (args.empty()) return UrlPattern::create(UrlPatternInit{}, options);
    if (args[0].is_string()) {
        return UrlPattern::create(args[0].get<std::string>(),
                                  base ? std::optional<std::string_view>(*base) : std::nullopt, options);
    }
    // An init together with a base URL string is a TypeError; our API has no such call.
    if (base) return fail("base URL given with an init");
    return UrlPattern::create(init_of(args[0]), options);
}

bool has_component(const json& entry, const char* key, const std::string& component) {
    return entry.contains(key) && entry[key].is_array() &&
           std::find(entry[key].begin(), entry[key].end(), component) != entry[key].end();
}

// The pattern string the harness expects for one component.
std::string expected_pattern_string(const json& entry, const std::string& component) {
    if (entry.contains("expected_obj") && entry["expected_obj"].is_object() && entry["expected_obj"].contains(component)) {
        return entry["expected_obj"][component].get<std::string>();
    }
    const json& args = entry["pattern"];
    std::optional<Url> base_url;
    if (!args.empty() && args[0].is_object() && args[0].contains("baseURL")) {
        if (auto parsed = Url::parse(args[0]["baseURL"].get<std::string>())) base_url = *parsed;
    } else if (args.size() > 1 && args[1].is_string()) {
        if (auto parsed = Url::parse(args[1].get<std::string>())) base_url = *parsed;
    }
    static const std::map<std::string, std::vector<std::string>> earlier_components = {
        {"protocol", {}},
        {"hostname", {"protocol"}},
        {"port", {"protocol", "hostname"}},
        {"username", {}},
        {"password", {}},
        {"pathname", {"protocol", "hostname", "port"}},
        {"search", {"protocol", "hostname", "port", "pathname"}},
        {"hash", {"protocol", "hostname", "port", "pathname", "search"}},
    };
    if (has_component(entry, "exactly_empty_components", component)) return "";
    if (!args.empty() && args[0].is_object() && args[0].contains(component) &&
        !args[0][component].get<std::string>().empty()) {
        return args[0][component].get<std::string>();
    }
    if (!args.empty() && args[0].is_object()) {
        for (const auto& earlier : earlier_components.at(component)) {
            if (args[0].contains(earlier)) return "*";
        }
    }
    if (base_url && component != "username" && component != "password") {
        if (component == "protocol") return std::string(base_url->scheme());
        if (component == "hostname") return std::string(base_url->host().value_or(""));
        if (component == "port") return base_url->port() ? std::to_string(*base_url->port()) : "";
        if (component == "pathname") return std::string(base_url->path());
        if (component == "search") return std::string(base_url->query().value_or(""));
        if (component == "hash") return std::string(base_url->fragment().value_or(""));
    }
    return "*";
}

std::string describe_groups(const std::map<std::string, std::optional<std::string>>& groups) {
    std::string out = "{";
    for (const auto& [name, value] : groups) out += name + ":" + (value ? "\"" + *value + "\"" : "undefined") + " ";
    return out + "}";
}

std::string key_of(const json& entry) {
    return entry["pattern"].dump() + " " + entry.value("inputs", json::array()).dump();
}

// The differences between the entry and what our pattern does; empty when it passes.
std::string mismatches(const json& entry) {
    auto pattern = construct(entry["pattern"]);
    if (entry.value("expected_obj", json()) == "error") return pattern ? "constructed, expected an error" : "";
    if (!pattern) return "construction failed: " + pattern.error();

    std::string out;
    for (const std::string component : component_names) {
        const std::string expected = expected_pattern_string(entry, component);
        if (pattern_string(*pattern, component) != expected) {
            out += component + " pattern \"" + pattern_string(*pattern, component) + "\", expected \"" + expected + "\"; ";
        }
    }

    const json inputs = entry.value("inputs", json::array());
    const json expected_match = entry.value("expected_match", json());
    if (expected_match == "error") {
        // The only call that throws here is an init with a base URL, which our API cannot express.
        bool unrepresentable = inputs.size() == 2 && inputs[0].is_object() && inputs[1].is_string();
        return out + (unrepresentable ? "" : "expected test() to throw");
    }
    bool tested = false;
    std::optional<UrlPatternResult> result;
    if (inputs.empty()) {
        tested = pattern->test(UrlPatternInit{});
        result = pattern->exec(UrlPatternInit{});
    } else if (inputs[0].is_object()) {
        tested = pattern->test(init_of(inputs[0]));
        result = pattern->exec(init_of(inputs[0]));
    } else {
        std::optional<std::string> base;
        if (inputs.size() > 1) base = inputs[1].get<std::string>();
        const std::string input = inputs[0].get<std::string>();
        auto base_view = base ? std::optional<std::string_view>(*base) : std::nullopt;
        tested = pattern->test(input, base_view);
        result = pattern->exec(input, base_view);
        // test(Url) must agree with test(string) whenever the input parses.
        auto base_url = base ? Url::parse(*base) : Result<Url>(fail("no base"));
        auto url = base ? (base_url ? Url::parse(input, *base_url) : Result<Url>(fail("bad base"))) : Url::parse(input);
        if (url && pattern->test(*url) != tested) out += "test(Url) disagrees with test(string); ";
    }
    if (tested != expected_match.is_object()) out += std::string("test() gave ") + (tested ? "true" : "false") + "; ";
    if (result.has_value() != expected_match.is_object()) {
        return out + "exec() " + (result ? "matched" : "did not match");
    }
    if (!result) return out;
    for (const std::string component : component_names) {
        std::string expected_input;
        std::map<std::string, std::optional<std::string>> expected_groups;
        if (expected_match.contains(component)) {
            const json& c = expected_match[component];
            expected_input = c["input"].get<std::string>();
            for (const auto& [name, value] : c["groups"].items()) {
                expected_groups[name] = value.is_null() ? std::nullopt : std::optional<std::string>(value.get<std::string>());
            }
        } else if (!has_component(entry, "exactly_empty_components", component)) {
            expected_groups["0"] = "";
        }
        const UrlPatternComponentResult& actual = component_result(*result, component);
        if (actual.input != expected_input || actual.groups != expected_groups) {
            out += component + " result \"" + actual.input + "\" " + describe_groups(actual.groups) + ", expected \"" +
                   expected_input + "\" " + describe_groups(expected_groups) + "; ";
        }
    }
    return out;
}

TEST(UrlPatternConformance, EveryEntryOfUrlPatternTestData) {
    test::expect_only_known_failures("urlpatterntestdata.json", known_failures, key_of, mismatches);
}

}  // namespace
}  // namespace qv::url_pattern_conformance

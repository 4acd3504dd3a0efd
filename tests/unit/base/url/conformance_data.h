#pragma once
// Reads the web-platform-tests data files kept in tests/data/wpt/.

#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

namespace qv::test {

// The data holds lone UTF-16 surrogates ("\uD800"), which a browser turns into
// U+FFFD before the URL parser sees them (USVString conversion); we do the same
// to the escapes, since JSON parsers rightly refuse them.
inline std::string replace_lone_surrogate_escapes(const std::string& text) {
    auto escape_at = [&text](std::size_t i) -> int {
        if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return -1;
        return std::stoi(text.substr(i + 2, 4), nullptr, 16);
    };
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 >= text.size()) {
            out += text[i];
            continue;
        }
        int unit = escape_at(i);
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            int next = escape_at(i + 6);
            if (next >= 0xDC00 && next <= 0xDFFF) {
                out.append(text, i, 12);
                i += 11;
            } else {
                out += "\\uFFFD";
                i += 5;
            }
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            out += "\\uFFFD";
            i += 5;
        } else {
            out.append(text, i, 2);  // any other escape, "\\" included, stays as is
            i += 1;
        }
    }
    return out;
}

inline std::string conformance_path(const std::string& name) { return std::string(QV_CONFORMANCE_DIR) + "/" + name; }

// The file's entries; nullopt when the file cannot be read, so that the test
// names the missing file rather than failing on an empty parse.
inline std::optional<nlohmann::json> read_conformance_file(const std::string& name) {
    std::ifstream file(conformance_path(name), std::ios::binary);
    if (!file) return std::nullopt;
    std::stringstream text;
    text << file.rdbuf();
    // Not throwing: a damaged file then fails the list check below, which names it.
    return nlohmann::json::parse(replace_lone_surrogate_escapes(text.str()), nullptr, false);
}

// Checks every entry of `file`: `describe_failure` gives what is wrong with an
// entry (empty when it passes); exactly the entries in `known_failures` (by
// `key_of`) may fail. Entries that are not objects are comments.
template <typename KeyOf, typename DescribeFailure>
void expect_only_known_failures(const std::string& file, const std::map<std::string, std::string>& known_failures,
                                KeyOf key_of, DescribeFailure describe_failure) {
    const std::optional<nlohmann::json> read = read_conformance_file(file);
    ASSERT_TRUE(read.has_value()) << "cannot read the conformance data file " << conformance_path(file);
    const nlohmann::json& data = *read;
    ASSERT_TRUE(data.is_array()) << conformance_path(file) << " does not hold a list of entries";
    int passed = 0;
    int failed = 0;
    for (const auto& entry : data) {
        if (!entry.is_object()) continue;
        const std::string key = key_of(entry);
        const std::string problem = describe_failure(entry);
        const bool known = known_failures.count(key) != 0;
        if (problem.empty()) {
            ++passed;
            EXPECT_FALSE(known) << "listed as failing but passes: " << key;
        } else {
            ++failed;
            EXPECT_TRUE(known) << key << " -> " << problem;
        }
    }
    std::cout << file << ": " << passed << " passed, " << failed << " failed\n";
}

}  // namespace qv::test

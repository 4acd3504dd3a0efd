#pragma once
// Reads the web-platform-tests data files in place.

#include <fstream>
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

inline nlohmann::json read_conformance_file(const std::string& name) {
    std::ifstream file(std::string(QV_CONFORMANCE_DIR) + "/wpt/" + name, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return nlohmann::json::parse(replace_lone_surrogate_escapes(text.str()));
}

}  // namespace qv::test

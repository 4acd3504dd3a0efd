/*
 * Implements percent-encoding and percent-decoding of bytes for URLs. A per-byte membership test
 * over the nested encode sets is folded at compile time into a 128-entry bitmask table, with one
 * bit per EncodeSet. in_encode_set reads that table, and the encoders call it for each byte,
 * copying each run of unencoded bytes with a single append. Decoding is separate and turns each
 * valid "%XX" into one byte.
 */
#include "base/url/percent_encode.h"

#include <array>
#include <cstdint>

#include "base/text/ascii.h"

namespace qv::url {
namespace {

constexpr bool contains(std::string_view chars, unsigned char c) { return chars.find(static_cast<char>(c)) != std::string_view::npos; }

// The sets of https://url.spec.whatwg.org/#percent-encode-sets, for one ASCII byte.
constexpr bool in_set(unsigned char c, EncodeSet set) {
    // Controls, DEL and every byte above 0x7E belong to every set, c0_control included.
    if (c < 0x20 || c > 0x7E) return true;
    switch (set) {
    case EncodeSet::c0_control: return false;
    case EncodeSet::fragment: return contains(" \"<>`", c);
    case EncodeSet::query: return contains(" \"#<>", c);
    // Each later set is a superset of an earlier one, so it tests its own characters and then
    // recurses. For example, userinfo checks its own list, then path, then query.
    case EncodeSet::special_query: return c == '\'' || in_set(c, EncodeSet::query);
    case EncodeSet::path: return contains("?`{}", c) || in_set(c, EncodeSet::query);
    case EncodeSet::userinfo: return contains("/:;=@[\\]^|", c) || in_set(c, EncodeSet::path);
    case EncodeSet::component: return contains("$%&+,", c) || in_set(c, EncodeSet::userinfo);
    }
    return true;
}

// Enum values 0 to 6 map to bits 0 to 6, so one uint8_t per byte holds membership in every set.
constexpr std::uint8_t bit(EncodeSet set) { return std::uint8_t(1u << static_cast<unsigned>(set)); }

constexpr std::array<std::uint8_t, 128> build_encode_table() {
    std::array<std::uint8_t, 128> table{};
    for (unsigned c = 0; c < 128; ++c) {
        // The loop bound relies on component being the last and largest enumerator.
        for (unsigned s = 0; s <= static_cast<unsigned>(EncodeSet::component); ++s) {
            if (in_set(static_cast<unsigned char>(c), static_cast<EncodeSet>(s))) table[c] |= std::uint8_t(1u << s);
        }
    }
    return table;
}

constexpr std::array<std::uint8_t, 128> encode_table = build_encode_table();

}  // namespace

// https://url.spec.whatwg.org/#percent-encode-sets
bool in_encode_set(unsigned char c, EncodeSet set) {
    // Bytes 0x80 and up fall outside the 128-entry table and are encoded in every set.
    if (c >= 0x80) return true;
    return (encode_table[c] & bit(set)) != 0;
}

// https://url.spec.whatwg.org/#string-utf-8-percent-encode
void percent_encode_append(std::string& out, std::string_view input, EncodeSet set) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::size_t plain_start = 0;
    for (std::size_t i = 0; i < input.size(); ++i) {
        auto c = static_cast<unsigned char>(input[i]);
        if (!in_encode_set(c, set)) continue;
        // Flushes the run of plain bytes since the last encoded one. For "a b" with the query set,
        // "a" is appended here, then "%20", and "b" comes from the final append.
        out.append(input, plain_start, i - plain_start);
        const char encoded[3] = {'%', hex[c >> 4], hex[c & 0xF]};
        out.append(encoded, 3);
        plain_start = i + 1;
    }
    out.append(input, plain_start, input.size() - plain_start);
}

std::string percent_encode(std::string_view input, EncodeSet set) {
    std::string out;
    out.reserve(input.size());
    percent_encode_append(out, input, set);
    return out;
}

// https://url.spec.whatwg.org/#percent-decode
std::string percent_decode(std::string_view input) {
    // With no '%' there is nothing to decode, so the input is returned as is.
    if (input.find('%') == std::string_view::npos) return std::string(input);
    std::string out;
    out.reserve(input.size());
    for (std::size_t i = 0; i < input.size(); ++i) {
        // A '%' followed by fewer than two hex digits, as in "%4" or "%zz", is copied unchanged.
        if (input[i] == '%' && i + 2 < input.size() && text::is_ascii_hex_digit(input[i + 1]) &&
            text::is_ascii_hex_digit(input[i + 2])) {
            out += static_cast<char>(text::ascii_hex_digit_value(input[i + 1]) * 16 +
                                     text::ascii_hex_digit_value(input[i + 2]));
            i += 2;
        } else {
            out += input[i];
        }
    }
    return out;
}

}  // namespace qv::url

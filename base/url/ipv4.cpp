/*
 * Parses and serialises the IPv4 hosts of the URL standard. parse_ipv4_number reads one
 * dot-separated part as decimal, as octal after a leading 0, or as hex after 0x. ends_in_a_number
 * uses it to decide whether a host must be taken as IPv4, and parse_ipv4 combines up to four parts
 * into one 32-bit address. serialise_ipv4 writes the four bytes back in dotted decimal.
 */
#include <optional>

#include "base/url/host.h"
#include "base/text/ascii.h"
#include "base/text/split.h"

namespace qv::url {
namespace {

// https://url.spec.whatwg.org/#ipv4-number-parser
// Values beyond 2^32 saturate: every caller rejects them anyway.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
    if (input.empty()) return std::nullopt;
    unsigned radix = 10;
    // For example "0x1F" gives 31 and "017" gives 15; a bare "0x" leaves nothing to read and gives
    // 0, while a lone "0" stays decimal.
    if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
        input.remove_prefix(2);
        radix = 16;
    } else if (input.size() >= 2 && input[0] == '0') {
        input.remove_prefix(1);
        radix = 8;
    }
    std::uint64_t value = 0;
    for (char ch : input) {
        if (!(radix == 16 ? text::is_ascii_hex_digit(ch) : text::is_ascii_digit(ch))) return std::nullopt;
        const auto digit = static_cast<unsigned>(text::ascii_hex_digit_value(ch));
        // Octal rejects 8 and 9 here, so "08" fails; the check above already keeps a-f out of
        // decimal and octal.
        if (digit >= radix) return std::nullopt;
        value = value * radix + digit;
        // Clamping at 2^33 keeps value * 16 + 15 far inside 64 bits while still exceeding every
        // limit parse_ipv4 checks.
        if (value > (std::uint64_t{1} << 33)) value = std::uint64_t{1} << 33;
    }
    return value;
}

std::string_view without_trailing_dot(std::string_view input) {
    if (!input.empty() && input.back() == '.' && input.size() > 1) input.remove_suffix(1);
    return input;
}

}  // namespace

// https://url.spec.whatwg.org/#ends-in-a-number-checker
bool ends_in_a_number(std::string_view input) {
    if (!input.empty() && input.back() == '.') {
        if (input.size() == 1) return false;
        input.remove_suffix(1);
    }
    std::size_t dot = input.rfind('.');
    std::string_view last = dot == std::string_view::npos ? input : input.substr(dot + 1);
    if (last.empty()) return false;
    bool all_digits = true;
    for (char c : last) all_digits = all_digits && text::is_ascii_digit(c);
    return all_digits || parse_ipv4_number(last).has_value();
}

// https://url.spec.whatwg.org/#concept-ipv4-parser
Result<std::uint32_t> parse_ipv4(std::string_view input) {
    input = without_trailing_dot(input);
    std::uint64_t numbers[4] = {};
    std::size_t count = 0;
    for (std::string_view part : text::split(input, '.')) {
        if (count == 4) return fail("invalid IPv4 address");
        auto number = parse_ipv4_number(part);
        if (!number) return fail("invalid IPv4 address");
        numbers[count++] = *number;
    }
    for (std::size_t i = 0; i + 1 < count; ++i) {
        if (numbers[i] > 255) return fail("invalid IPv4 address");
    }
    // The last part fills every byte the earlier parts left: with three parts it must be below
    // 65536, so "1.2.3" gives 0x01020003.
    if (numbers[count - 1] >= (std::uint64_t{1} << (8 * (5 - count)))) return fail("invalid IPv4 address");
    std::uint64_t address = numbers[count - 1];
    for (std::size_t i = 0; i + 1 < count; ++i) address += numbers[i] << (8 * (3 - i));
    return static_cast<std::uint32_t>(address);
}

// https://url.spec.whatwg.org/#concept-ipv4-serializer
std::string serialise_ipv4(std::uint32_t address) {
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) {
        out += std::to_string((address >> shift) & 0xFF);
        if (shift > 0) out += '.';
    }
    return out;
}

}  // namespace qv::url

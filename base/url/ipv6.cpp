/*
 * Converts between IPv6 text without brackets and eight 16-bit pieces, following the URL standard.
 * The parser walks the input with one pointer and reads up to four hex digits per piece. It
 * remembers where "::" occurred, may end with a dotted IPv4 address filling two pieces, and
 * finally moves the pieces read after "::" to the end. The serialiser writes lower-case hex
 * without leading zeros and replaces the first longest zero run with "::".
 */
#include <optional>

#include "base/url/host.h"
#include "base/text/ascii.h"

namespace qv::url {
// https://url.spec.whatwg.org/#concept-ipv6-parser
Result<Ipv6Address> parse_ipv6(std::string_view input) {
    Ipv6Address address{};
    std::size_t piece_index = 0;
    std::optional<std::size_t> compress;
    std::size_t pointer = 0;
    // Reads past the end yield 0, which matches no test below, so lookahead needs no separate
    // bounds check.
    auto at = [&input](std::size_t i) -> unsigned char {
        return i < input.size() ? static_cast<unsigned char>(input[i]) : 0;
    };
    const auto end = input.size();
    if (at(pointer) == ':') {
        if (at(pointer + 1) != ':' || end < 2) return fail("invalid IPv6 address");
        pointer += 2;
        // A leading "::" leaves piece 0 zero and compresses from piece 1, so "::1" ends with 1
        // moved to piece 7.
        compress = ++piece_index;
    }
    while (pointer < end) {
        if (piece_index == 8) return fail("invalid IPv6 address");
        // A colon here is the second of a "::", since each piece consumes the colon after it; a
        // second "::" fails.
        if (at(pointer) == ':') {
            if (compress) return fail("invalid IPv6 address");
            ++pointer;
            compress = ++piece_index;
            continue;
        }
        unsigned value = 0;
        std::size_t length = 0;
        while (length < 4 && pointer < end && text::is_ascii_hex_digit(at(pointer))) {
            value = value * 0x10 + static_cast<unsigned>(text::ascii_hex_digit_value(at(pointer)));
            ++pointer;
            ++length;
        }
        if (pointer < end && at(pointer) == '.') {
            // An IPv4 address in the last two pieces.
            if (length == 0) return fail("invalid IPv6 address");
            // The hex digits just read are reread as the first decimal number of the IPv4 address,
            // which needs two free pieces, so piece_index may be at most 6.
            pointer -= length;
            if (piece_index > 6) return fail("invalid IPv6 address");
            std::size_t numbers_seen = 0;
            while (pointer < end) {
                std::optional<unsigned> ipv4_piece;
                if (numbers_seen > 0) {
                    if (at(pointer) == '.' && numbers_seen < 4) {
                        ++pointer;
                    } else {
                        return fail("invalid IPv4 address");
                    }
                }
                if (pointer >= end || !text::is_ascii_digit(at(pointer))) return fail("invalid IPv4 address");
                while (pointer < end && text::is_ascii_digit(at(pointer))) {
                    unsigned number = at(pointer) - '0';
                    if (!ipv4_piece) {
                        ipv4_piece = number;
                    } else if (*ipv4_piece == 0) {
                        return fail("invalid IPv4 address");
                    } else {
                        *ipv4_piece = *ipv4_piece * 10 + number;
                    }
                    if (*ipv4_piece > 255) return fail("invalid IPv4 address");
                    ++pointer;
                }
                address[piece_index] = static_cast<std::uint16_t>(address[piece_index] * 0x100 + *ipv4_piece);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
            }
            if (numbers_seen != 4) return fail("invalid IPv4 address");
            break;
        }
        if (pointer < end && at(pointer) == ':') {
            ++pointer;
            if (pointer >= end) return fail("invalid IPv6 address");
        } else if (pointer < end) {
            return fail("invalid IPv6 address");
        }
        address[piece_index] = static_cast<std::uint16_t>(value);
        ++piece_index;
    }
    if (compress) {
        // For "1::2", compress is 2 and piece_index 3, so one swap moves 2 from piece 2 to piece 7
        // and pieces 1 to 6 stay zero.
        std::size_t swaps = piece_index - *compress;
        piece_index = 7;
        while (piece_index != 0 && swaps > 0) {
            std::swap(address[piece_index], address[*compress + swaps - 1]);
            --piece_index;
            --swaps;
        }
    } else if (piece_index != 8) {
        return fail("invalid IPv6 address");
    }
    return address;
}

// https://url.spec.whatwg.org/#concept-ipv6-serializer
std::string serialise_ipv6(const Ipv6Address& address) {
    // The first longest run of two or more zero pieces is compressed.
    std::size_t best_start = 8, best_length = 1;
    // best_length starts at 1, so only runs of two or more zeros win, and the strict comparison
    // keeps the first of equal runs; best_start 8 means no compression.
    for (std::size_t i = 0; i < 8;) {
        if (address[i] != 0) { ++i; continue; }
        std::size_t j = i;
        while (j < 8 && address[j] == 0) ++j;
        if (j - i > best_length) { best_start = i; best_length = j - i; }
        i = j;
    }
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    bool ignore0 = false;
    for (std::size_t i = 0; i < 8; ++i) {
        if (ignore0 && address[i] == 0) continue;
        ignore0 = false;
        if (i == best_start) {
            // A piece before the run has already written its ':', so one more colon makes "::";
            // with the trailing colon rule below, [1,0,0,0,0,0,0,0] becomes "1::".
            out += i == 0 ? "::" : ":";
            ignore0 = true;
            continue;
        }
        unsigned piece = address[i];
        bool started = false;
        for (int shift = 12; shift >= 0; shift -= 4) {
            unsigned digit = (piece >> shift) & 0xF;
            // Leading zero digits are dropped but the last digit always prints, so a zero piece
            // outside the run prints "0".
            if (digit != 0 || started || shift == 0) {
                out += hex[digit];
                started = true;
            }
        }
        if (i != 7) out += ':';
    }
    return out;
}

}  // namespace qv::url

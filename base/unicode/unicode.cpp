/*
 * Unicode helpers built on ICU. next_scalar_value is the single decoder, and the cutting,
 * counting, trimming and lossy conversion all loop over it. They therefore agree on where each
 * scalar value, or the U+FFFD standing for ill-formed bytes, starts and ends.
 */
#include "base/unicode/unicode.h"

#include <algorithm>
#include <cstdint>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace qv::unicode {

char32_t next_scalar_value(std::string_view utf8, std::size_t& pos) {
    // A window of at most four bytes keeps ICU's 32-bit indices in range.
    const auto* first = reinterpret_cast<const std::uint8_t*>(utf8.data() + pos);
    // Four bytes is the longest UTF-8 sequence. Each caller in this file keeps pos below
    // utf8.size(), so length is at least 1.
    const auto length = static_cast<std::int32_t>(std::min<std::size_t>(utf8.size() - pos, 4));
    std::int32_t i = 0;
    UChar32 c = 0;
    U8_NEXT_OR_FFFD(first, i, length, c);
    pos += static_cast<std::size_t>(i);
    return static_cast<char32_t>(c);
}

std::string_view cut_to_scalar_values(std::string_view utf8, std::size_t count) {
    std::size_t pos = 0;
    for (std::size_t n = 0; n < count && pos < utf8.size(); ++n) next_scalar_value(utf8, pos);
    return utf8.substr(0, pos);
}

std::size_t count_scalar_values(std::string_view utf8) {
    std::size_t pos = 0;
    std::size_t n = 0;
    while (pos < utf8.size()) {
        next_scalar_value(utf8, pos);
        ++n;
    }
    return n;
}

bool is_white_space(char32_t c) {
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE) != 0;
}

std::string_view trim_white_space(std::string_view utf8) {
    std::size_t start = 0;
    while (start < utf8.size()) {
        std::size_t next = start;
        if (!is_white_space(next_scalar_value(utf8, next))) break;
        start = next;
    }
    std::size_t end = start;
    for (std::size_t pos = start; pos < utf8.size();) {
        // end follows the last non-White_Space value. If every value was white, start already
        // reached the end and the result is empty.
        if (!is_white_space(next_scalar_value(utf8, pos))) end = pos;
    }
    return utf8.substr(start, end - start);
}

std::string lossy_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t pos = 0; pos < bytes.size();) {
        std::uint8_t encoded[U8_MAX_LENGTH];
        std::int32_t length = 0;
        // The decoded value is always a valid scalar value, U+FFFD included, so its encoding fits
        // in U8_MAX_LENGTH bytes.
        U8_APPEND_UNSAFE(encoded, length, static_cast<UChar32>(next_scalar_value(bytes, pos)));
        out.append(reinterpret_cast<const char*>(encoded), static_cast<std::size_t>(length));
    }
    return out;
}

}  // namespace qv::unicode

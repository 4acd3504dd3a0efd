#pragma once
// Percent-encoding of the WHATWG URL standard
// (https://url.spec.whatwg.org/#percent-encoded-bytes).

#include <string>
#include <string_view>

namespace qv::url {

// https://url.spec.whatwg.org/#percent-encode-sets
enum class EncodeSet : unsigned char {
    c0_control,
    fragment,
    query,
    special_query,
    path,
    userinfo,
    component,
};

bool in_encode_set(unsigned char c, EncodeSet set);

// Appends `input` to `out`, percent-encoding every byte in `set`. Bytes of
// 0x80 and above are always in the set, so UTF-8 text is encoded byte by byte.
void percent_encode_append(std::string& out, std::string_view input, EncodeSet set);
std::string percent_encode(std::string_view input, EncodeSet set);

// https://url.spec.whatwg.org/#percent-decode
std::string percent_decode(std::string_view input);

}  // namespace qv::url

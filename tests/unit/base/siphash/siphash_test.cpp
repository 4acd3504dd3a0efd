/*
 * Checks qv::siphash64 and qv::siphash128, whose first two arguments are the compression and
 * finalisation round counts, against fixed expected hashes of prefixes of one 64-byte message.
 * Lengths such as 7, 8, 9, 15 and 16 cover a partial last 8-byte word, whole words only, and one
 * byte past a word. It then checks that qv::siphash13_128 equals siphash128 with rounds 1 and 3
 * over a string's own bytes.
 */
#include "base/siphash/siphash.h"

#include <array>
#include <cstdint>

#include <gtest/gtest.h>

namespace {

// The reference implementation's test setting: key bytes 00..0f, message of
// `length` bytes 00, 01, 02, ...
constexpr qv::SipKey reference_key{0x0706050403020100ULL, 0x0f0e0d0c0b0a0908ULL};

// Byte i holds the value i. Each vector hashes only the first `length` bytes, so one buffer serves
// every length.
std::array<std::uint8_t, 64> reference_message() {
    std::array<std::uint8_t, 64> m{};
    for (std::size_t i = 0; i < m.size(); ++i) m[i] = static_cast<std::uint8_t>(i);
    return m;
}

struct Vector64 {
    std::size_t length;
    std::uint64_t hash;
};

struct Vector128 {
    std::size_t length;
    qv::Hash128 hash;
};

// SipHash-2-4, 64-bit output: the published vectors (vectors_sip64).
TEST(SipHash, Sip24With64BitOutputMatchesTheReferenceVectors) {
    const auto m = reference_message();
    const Vector64 vectors[] = {
        {0, 0x726fdb47dd0e0e31ULL},  {1, 0x74f839c593dc67fdULL},  {7, 0xab0200f58b01d137ULL},
        {8, 0x93f5f5799a932462ULL},  {9, 0x9e0082df0ba9e4b0ULL},  {15, 0xa129ca6149be45e5ULL},
        {16, 0x3f2acc7f57c29bdbULL}, {63, 0x958a324ceb064572ULL},
    };
    for (const Vector64& v : vectors) {
        // The message is a view of the first v.length bytes of `m`; length 0 hashes an empty
        // message.
        EXPECT_EQ(qv::siphash64(2, 4, reference_key, {m.data(), v.length}), v.hash) << "length " << v.length;
    }
}

// SipHash-2-4, 128-bit output: the published vectors (vectors_sip128), read as
// two little-endian words.
TEST(SipHash, Sip24With128BitOutputMatchesTheReferenceVectors) {
    const auto m = reference_message();
    const Vector128 vectors[] = {
        {0, {0xe6a825ba047f81a3ULL, 0x930255c71472f66dULL}},
        {1, {0x44af996bd8c187daULL, 0x45fc229b11597634ULL}},
        {7, {0x53c1dbd8beebf1a1ULL, 0x3982f01fa64ab8c0ULL}},
        {8, {0x61f55862baa9623bULL, 0xb49714f364e2830fULL}},
        {15, {0x11a8b03399e99354ULL, 0xd9c3cf970fec087eULL}},
        {63, {0x4a83502f77d15051ULL, 0x7cbd3f979a063e50ULL}},
    };
    for (const Vector128& v : vectors) {
        EXPECT_EQ(qv::siphash128(2, 4, reference_key, {m.data(), v.length}), v.hash) << "length " << v.length;
    }
}

// SipHash-1-3, 64-bit output, all-zero key: values of the reference
// implementation built with one compression and three finalisation rounds.
TEST(SipHash, Sip13RoundCountsMatchTheReferenceImplementation) {
    const auto m = reference_message();
    const Vector64 vectors[] = {
        {0, 0xd1fba762150c532cULL}, {1, 0x68a914128e01e473ULL}, {7, 0x2f098ab0c751325aULL},
        {8, 0xead411e67ebe2eeaULL}, {9, 0x75927f9d95124362ULL}, {15, 0xf30eb725bb91c9eaULL},
        {16, 0x8972188433a5c5b7ULL},
    };
    for (const Vector64& v : vectors) {
        EXPECT_EQ(qv::siphash64(1, 3, qv::SipKey{}, {m.data(), v.length}), v.hash) << "length " << v.length;
    }
}

// The result must equal siphash128 with 1 and 3 rounds over exactly the text's bytes, with no
// length or terminator added. Changing the first key word from 42 to 43 must change the hash.
TEST(SipHash, TableHashIsSip13With128BitOutputOverTheKeyBytes) {
    const std::string_view text = "/index.html";
    const qv::SipKey key{42, 0};
    const qv::Hash128 expected = qv::siphash128(
        1, 3, key, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    EXPECT_EQ(qv::siphash13_128(key, text), expected);
    EXPECT_NE(qv::siphash13_128(qv::SipKey{43, 0}, text), expected) << "the seed keys the hash";
}

}  // namespace

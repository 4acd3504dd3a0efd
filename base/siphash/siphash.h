#pragma once
// Keyed SipHash (Aumasson and Bernstein), in the 64- and 128-bit output
// forms. The embedded-asset table hashes its keys with SipHash-1-3-128.

#include <cstdint>
#include <span>
#include <string_view>

namespace qv {

struct SipKey {
    std::uint64_t k0 = 0;
    std::uint64_t k1 = 0;
};

struct Hash128 {
    std::uint64_t low = 0;   // first 8 bytes of the output, little-endian
    std::uint64_t high = 0;  // last 8 bytes of the output, little-endian
    friend bool operator==(const Hash128&, const Hash128&) = default;
};

// SipHash-c-d with the given compression and finalisation round counts.
std::uint64_t siphash64(int c_rounds, int d_rounds, SipKey key, std::span<const std::uint8_t> message);
Hash128 siphash128(int c_rounds, int d_rounds, SipKey key, std::span<const std::uint8_t> message);

// The keyed hash of the perfect-hash tables: SipHash-1-3 with 128-bit output.
Hash128 siphash13_128(SipKey key, std::string_view message);

}  // namespace qv

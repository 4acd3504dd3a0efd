#include "base/siphash/siphash.h"

#include <bit>

// https://cr.yp.to/siphash/siphash-20120918.pdf (the 128-bit output form is
// the authors' later variant: 0xee folded into v1 at the start, 0xee and then
// 0xdd into v2 before each half of the finalisation).

namespace qv {
namespace {

struct SipState {
    std::uint64_t v0, v1, v2, v3;

    void round() {
        v0 += v1; v1 = std::rotl(v1, 13); v1 ^= v0; v0 = std::rotl(v0, 32);
        v2 += v3; v3 = std::rotl(v3, 16); v3 ^= v2;
        v0 += v3; v3 = std::rotl(v3, 21); v3 ^= v0;
        v2 += v1; v1 = std::rotl(v1, 17); v1 ^= v2; v2 = std::rotl(v2, 32);
    }
    void rounds(int n) {
        for (int i = 0; i < n; ++i) round();
    }
    std::uint64_t fold() const { return v0 ^ v1 ^ v2 ^ v3; }
};

std::uint64_t load_le64(const std::uint8_t* p, std::size_t n) {
    std::uint64_t word = 0;
    for (std::size_t i = 0; i < n; ++i) word |= std::uint64_t{p[i]} << (8 * i);
    return word;
}

enum class Output : std::uint8_t { bits64, bits128 };

// Initialisation and compression of every message word, the last one carrying
// the length byte; leaves the state ready for finalisation.
SipState absorb(int c_rounds, SipKey key, std::span<const std::uint8_t> message, Output output) {
    SipState s{key.k0 ^ 0x736f6d6570736575ULL, key.k1 ^ 0x646f72616e646f6dULL,
               key.k0 ^ 0x6c7967656e657261ULL, key.k1 ^ 0x7465646279746573ULL};
    if (output == Output::bits128) s.v1 ^= 0xee;

    const std::size_t whole = message.size() / 8 * 8;
    for (std::size_t at = 0; at < whole; at += 8) {
        const std::uint64_t m = load_le64(message.data() + at, 8);
        s.v3 ^= m;
        s.rounds(c_rounds);
        s.v0 ^= m;
    }
    const std::uint64_t last = load_le64(message.data() + whole, message.size() - whole) |
                               (std::uint64_t{message.size() & 0xff} << 56);
    s.v3 ^= last;
    s.rounds(c_rounds);
    s.v0 ^= last;
    return s;
}

}  // namespace

std::uint64_t siphash64(int c_rounds, int d_rounds, SipKey key, std::span<const std::uint8_t> message) {
    SipState s = absorb(c_rounds, key, message, Output::bits64);
    s.v2 ^= 0xff;
    s.rounds(d_rounds);
    return s.fold();
}

Hash128 siphash128(int c_rounds, int d_rounds, SipKey key, std::span<const std::uint8_t> message) {
    SipState s = absorb(c_rounds, key, message, Output::bits128);
    Hash128 out;
    s.v2 ^= 0xee;
    s.rounds(d_rounds);
    out.low = s.fold();
    s.v1 ^= 0xdd;
    s.rounds(d_rounds);
    out.high = s.fold();
    return out;
}

Hash128 siphash13_128(SipKey key, std::string_view message) {
    return siphash128(1, 3, key,
                      {reinterpret_cast<const std::uint8_t*>(message.data()), message.size()});
}

}  // namespace qv

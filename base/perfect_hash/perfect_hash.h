#pragma once
// A map laid out completely at build time (hash-and-displace perfect hashing):
// a key's slot is computed from one keyed SipHash-1-3-128 of its bytes and one
// displacement pair, never searched. The generator lays the table out with
// layout_perfect_hash(); the program only looks keys up.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace qv {

struct Displacement {
    std::uint32_t d1 = 0;
    std::uint32_t d2 = 0;
};

// The three parts of a key's hash that place it.
struct KeyHashes {
    std::uint32_t bucket = 0;  // selects the displacement pair
    std::uint32_t f1 = 0;
    std::uint32_t f2 = 0;
};

KeyHashes perfect_hash_key_hashes(std::uint64_t seed, std::string_view key);

// Slot of a key: its bucket's pair (d1, d2) gives d2 + f1 * d1 + f2 (32-bit,
// wrapping) modulo the number of slots.
inline std::size_t perfect_hash_slot(const KeyHashes& h, std::span<const Displacement> displacements,
                                     std::size_t slot_count) {
    const Displacement& d = displacements[h.bucket % displacements.size()];
    const std::uint32_t mixed = d.d2 + h.f1 * d.d1 + h.f2;
    return mixed % slot_count;
}

// Entry is a record whose member `Key` holds its key text.
template <typename Entry, auto Key>
struct PerfectHashMap {
    std::uint64_t seed = 0;
    std::span<const Displacement> displacements;
    std::span<const Entry> entries;  // in slot order

    // The slot a key leads to; none when the table has no displacements, in
    // which case nothing is hashed.
    std::optional<std::size_t> slot_of(std::string_view key) const {
        if (displacements.empty() || entries.empty()) return std::nullopt;
        return perfect_hash_slot(perfect_hash_key_hashes(seed, key), displacements, entries.size());
    }

    // The entry whose key has exactly the bytes of `key`; only its own slot is
    // looked at.
    const Entry* find(std::string_view key) const {
        const std::optional<std::size_t> slot = slot_of(key);
        if (!slot) return nullptr;
        const Entry& entry = entries[*slot];
        return std::string_view(entry.*Key) == key ? &entry : nullptr;
    }
};

// A layout found at build time: the seed, one displacement pair per bucket,
// and for each slot the index of the key (in the given list) that it holds.
struct PerfectHashLayout {
    std::uint64_t seed = 0;
    std::vector<Displacement> displacements;
    std::vector<std::size_t> key_of_slot;
};

// Searches seeds (in a fixed order, so that a build is reproducible) until
// every key has a slot of its own. An empty key list gives an empty layout
// (no displacements); duplicate keys give none.
std::optional<PerfectHashLayout> layout_perfect_hash(std::span<const std::string_view> keys);

}  // namespace qv

/*
 * Builds a minimal perfect-hash layout with one slot per key. layout_perfect_hash handles empty
 * and duplicate key lists first, then draws seeds from a fixed splitmix64 sequence and hands each
 * seed to try_seed. try_seed hashes every key once and groups the keys into buckets of about five.
 * It places the largest buckets first, searching each bucket's displacement pair until its keys
 * land in distinct free slots, and key_of_slot records which key each slot holds.
 */
#include "base/perfect_hash/perfect_hash.h"

#include <algorithm>
#include <numeric>
#include <set>

#include "base/siphash/siphash.h"

namespace qv {
namespace {

// Keys per bucket on average; small buckets keep the displacement search short.
constexpr std::size_t keys_per_bucket = 5;
constexpr int seeds_to_try = 1000;

std::uint64_t splitmix64(std::uint64_t& state) {
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

// Tries one seed: buckets with the most keys first, each with the first pair
// (d1, d2) that puts all its keys into distinct free slots.
std::optional<PerfectHashLayout> try_seed(std::uint64_t seed, std::span<const std::string_view> keys) {
    const std::size_t n = keys.size();
    // Rounded up: 12 keys give 3 buckets, 11 give 3 and 1 gives 1.
    const std::size_t bucket_count = (n + keys_per_bucket - 1) / keys_per_bucket;
    std::vector<KeyHashes> hashes;
    hashes.reserve(n);
    for (std::string_view key : keys) hashes.push_back(perfect_hash_key_hashes(seed, key));

    std::vector<std::vector<std::size_t>> buckets(bucket_count);
    for (std::size_t i = 0; i < n; ++i) buckets[hashes[i].bucket % bucket_count].push_back(i);
    std::vector<std::size_t> order(bucket_count);
    std::iota(order.begin(), order.end(), std::size_t{0});
    // The sort is stable, so equal-sized buckets keep their index order and a seed always yields
    // the same layout. Big buckets go first while most slots are still free.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return buckets[a].size() > buckets[b].size(); });

    // n marks a free slot, since key indices run below n.
    PerfectHashLayout layout{seed, std::vector<Displacement>(bucket_count), std::vector<std::size_t>(n, n)};
    std::vector<std::size_t> slots;
    for (std::size_t b : order) {
        const std::vector<std::size_t>& members = buckets[b];
        bool placed = false;
        for (std::uint32_t d1 = 0; d1 < n && !placed; ++d1) {
            for (std::uint32_t d2 = 0; d2 < n && !placed; ++d2) {
                layout.displacements[b] = {d1, d2};
                slots.clear();
                for (std::size_t key : members) {
                    const std::size_t slot = perfect_hash_slot(hashes[key], layout.displacements, n);
                    // The loop stops at the first member that hits a taken slot or one an earlier
                    // member of this bucket just chose. An empty bucket is placed with (0, 0) at
                    // once.
                    if (layout.key_of_slot[slot] != n ||
                        std::find(slots.begin(), slots.end(), slot) != slots.end()) break;
                    slots.push_back(slot);
                }
                placed = slots.size() == members.size();
            }
        }
        if (!placed) return std::nullopt;
        for (std::size_t i = 0; i < members.size(); ++i) layout.key_of_slot[slots[i]] = members[i];
    }
    return layout;
}

}  // namespace

KeyHashes perfect_hash_key_hashes(std::uint64_t seed, std::string_view key) {
    const Hash128 h = siphash13_128(SipKey{seed, 0}, key);
    return KeyHashes{static_cast<std::uint32_t>(h.low >> 32), static_cast<std::uint32_t>(h.low),
                     static_cast<std::uint32_t>(h.high)};
}

std::optional<PerfectHashLayout> layout_perfect_hash(std::span<const std::string_view> keys) {
    if (keys.empty()) return PerfectHashLayout{};
    // Equal keys hash alike and would always collide, so no seed could succeed.
    if (std::set<std::string_view>(keys.begin(), keys.end()).size() != keys.size()) return std::nullopt;
    std::uint64_t state = 0x5155'4f52'5641'4e54ULL;
    for (int attempt = 0; attempt < seeds_to_try; ++attempt) {
        if (auto layout = try_seed(splitmix64(state), keys)) return layout;
    }
    return std::nullopt;
}

}  // namespace qv

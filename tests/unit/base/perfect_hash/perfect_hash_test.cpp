/*
 * Tests qv::layout_perfect_hash and qv::PerfectHashMap together. The layout must give each key of
 * a set its own slot, give the same result on every build, and refuse duplicate keys. The `build`
 * helper runs the layout and then fills the entries in slot order. Each entry's value is the index
 * of its key in the input, so a lookup shows which input key was reached. The map built from seed,
 * displacements and entries must find every key and return null for any other text.
 */
#include "base/perfect_hash/perfect_hash.h"

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

struct Named {
    std::string_view name;
    int value = 0;
};
using NamedMap = qv::PerfectHashMap<Named, &Named::name>;

// Lays out `keys` and builds the map's entries in slot order.
struct BuiltMap {
    std::vector<std::string> keys;
    qv::PerfectHashLayout layout;
    std::vector<Named> entries;

    NamedMap map() const { return NamedMap{layout.seed, layout.displacements, entries}; }
};

BuiltMap build(std::vector<std::string> keys) {
    BuiltMap built{std::move(keys), {}, {}};
    const std::vector<std::string_view> views(built.keys.begin(), built.keys.end());
    auto layout = qv::layout_perfect_hash(views);
    EXPECT_TRUE(layout.has_value());
    // On a failed layout the helper returns with no entries instead of dereferencing the empty
    // optional. The caller's size check then fails.
    if (!layout) return built;
    built.layout = *layout;
    // `key_of_slot[s]` is the input index of the key placed in slot s. Pushing in this order puts
    // each entry at its slot.
    for (std::size_t index : built.layout.key_of_slot) {
        built.entries.push_back({built.keys[index], static_cast<int>(index)});
    }
    return built;
}

TEST(PerfectHash, EveryKeyOfALargeSetGetsASlotOfItsOwn) {
    std::vector<std::string> keys;
    for (int i = 0; i < 1000; ++i) keys.push_back("/page-" + std::to_string(i) + ".html");
    const BuiltMap built = build(keys);
    const NamedMap map = built.map();
    ASSERT_EQ(built.entries.size(), keys.size());
    EXPECT_EQ(built.layout.displacements.size(), 200u) << "one pair for about five keys";

    std::set<std::size_t> slots;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const Named* found = map.find(keys[i]);
        ASSERT_NE(found, nullptr) << keys[i];
        EXPECT_EQ(found->value, static_cast<int>(i));
        // The set holds distinct slot numbers, so its size must reach 1000 for 1000 keys if no two
        // keys share a slot.
        slots.insert(*map.slot_of(keys[i]));
    }
    EXPECT_EQ(slots.size(), keys.size());
}

TEST(PerfectHash, LayoutIsTheSameOnEveryBuild) {
    const std::vector<std::string> keys{"/index.html", "/icon.png", "/app.css"};
    const BuiltMap a = build(keys);
    const BuiltMap b = build(keys);
    EXPECT_EQ(a.layout.seed, b.layout.seed);
    EXPECT_EQ(a.layout.key_of_slot, b.layout.key_of_slot);
}

TEST(PerfectHash, AbsentKeysAreComparedByteForByteInTheirOneSlot) {
    const BuiltMap built = build({"/a", "/b", "/c"});
    const NamedMap map = built.map();
    using namespace std::string_view_literals;
    // Each absent key still hashes to some occupied slot, so only the byte comparison in find
    // rejects it. "/A" differs from "/a" only in case, and "/a\0" only in a NUL that the sv
    // literal counts.
    for (std::string_view absent : {"a"sv, "/A"sv, "/a "sv, "/"sv, ""sv, "/a\0"sv}) {
        ASSERT_TRUE(map.slot_of(absent).has_value()) << "every key leads to some occupied slot";
        EXPECT_EQ(map.find(absent), nullptr) << absent;
    }
}

TEST(PerfectHash, EmptyTableHasNoDisplacementsAndFindsNothing) {
    const std::vector<std::string_view> none;
    const auto layout = qv::layout_perfect_hash(none);
    ASSERT_TRUE(layout.has_value());
    EXPECT_TRUE(layout->displacements.empty());
    const NamedMap map{7, {}, {}};
    // With no entries there is no occupied slot, so slot_of gives no value at all.
    EXPECT_FALSE(map.slot_of("/index.html").has_value());
    EXPECT_EQ(map.find("/index.html"), nullptr);
}

TEST(PerfectHash, DuplicateKeysHaveNoLayout) {
    const std::vector<std::string_view> keys{"/x", "/y", "/x"};
    // Equal keys hash alike, so "/x" twice cannot get two slots of its own, and the layout has no
    // value.
    EXPECT_FALSE(qv::layout_perfect_hash(keys).has_value());
}

}  // namespace

// Splitting at a separator: every part, empty ones included, in order, as
// views into the text.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/text/split.h"

namespace qv::text {
namespace {

// Each case is checked both through to_vector and through a range-for walk, so the two must agree.
// n separators give n + 1 parts: "/usr/lib/" has 3 slashes and 4 parts, the first and last empty,
// and "" gives one empty part.
TEST(Split, GivesEveryPartInOrderEmptyOnesIncluded) {
    const struct {
        std::string_view text;
        char separator;
        std::vector<std::string_view> parts;
    } cases[] = {
        {"", '.', {""}},
        {".", '.', {"", ""}},
        {"a", '.', {"a"}},
        {"1.2.3", '.', {"1", "2", "3"}},
        {"a..b", '.', {"a", "", "b"}},
        {"/usr/lib/", '/', {"", "usr", "lib", ""}},
        {"a,b", '.', {"a,b"}},
        {"x||", '|', {"x", "", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        EXPECT_EQ(split(c.text, c.separator).to_vector(), c.parts);
        std::vector<std::string_view> walked;
        for (std::string_view part : split(c.text, c.separator)) walked.push_back(part);
        EXPECT_EQ(walked, c.parts);
    }
}

// Each part points into `text` itself rather than into a copy: the second part begins at offset 3,
// just after the dot at index 2.
TEST(Split, PartsAreViewsIntoTheText) {
    const std::string text = "ab.cd";
    const auto parts = split(text, '.').to_vector();
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].data(), text.data());
    EXPECT_EQ(parts[1].data(), text.data() + 3);
}

TEST(Split, AnIteratorCanBeKeptAndAdvancedSeparately) {
    const Split parts = split("a.b.c", '.');
    auto first = parts.begin();
    // Post-increment returns an iterator still at "a" while `first` moves to "b". Two more
    // increments from "b" pass "c" and reach end().
    auto second = first++;
    EXPECT_EQ(*second, "a");
    EXPECT_EQ(*first, "b");
    EXPECT_NE(first, second);
    EXPECT_EQ(++ ++first, parts.end());
}

}  // namespace
}  // namespace qv::text

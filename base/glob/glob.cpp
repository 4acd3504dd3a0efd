#include "base/glob/glob.h"

namespace qv {

namespace {

// Characters that other glob dialects give a meaning ("?", classes, escapes,
// alternatives). They are refused rather than taken literally, so a pattern
// written for another dialect fails at start-up instead of matching nothing.
constexpr std::string_view reserved_characters = "?[]\\{}";

bool is_printable_ascii(char c) { return c >= 0x20 && c <= 0x7e; }

}  // namespace

Result<Glob> Glob::compile(std::string_view pattern) {
    if (pattern.empty()) return fail("empty glob pattern");
    for (char c : pattern) {
        if (!is_printable_ascii(c)) return fail("glob pattern holds a character outside printable ASCII");
        if (reserved_characters.find(c) != std::string_view::npos)
            return fail(std::string("unsupported glob syntax \"") + c + "\"");
    }

    Glob glob;
    glob.text_ = std::string(pattern);
    glob.leading_star_ = pattern.front() == '*';
    glob.trailing_star_ = pattern.back() == '*';
    std::size_t start = 0;
    while (start <= pattern.size()) {
        std::size_t star = pattern.find('*', start);
        if (star == std::string_view::npos) star = pattern.size();
        if (star > start) glob.literals_.emplace_back(pattern.substr(start, star - start));
        start = star + 1;
    }
    return glob;
}

// The first and last pieces are anchored to the label's ends unless a "*"
// stands there; the pieces between take their leftmost place, which is enough
// when "*" is the only wildcard.
bool Glob::matches(std::string_view label) const noexcept {
    if (!leading_star_ && !trailing_star_ && literals_.size() == 1) return label == literals_.front();

    std::size_t low = 0;
    std::size_t high = label.size();
    std::size_t first = 0;
    std::size_t last = literals_.size();
    if (!leading_star_) {
        const std::string& prefix = literals_.front();
        if (!label.starts_with(prefix)) return false;
        low = prefix.size();
        ++first;
    }
    if (!trailing_star_) {
        const std::string& suffix = literals_.back();
        if (high - low < suffix.size() || !label.ends_with(suffix)) return false;
        high -= suffix.size();
        --last;
    }
    for (std::size_t i = first; i < last; ++i) {
        const std::string& piece = literals_[i];
        std::size_t at = label.substr(0, high).find(piece, low);
        if (at == std::string_view::npos) return false;
        low = at + piece.size();
    }
    return true;
}

}  // namespace qv

/*
 * Parses, prints and orders semantic versions. parse cuts off build metadata at the first "+",
 * then the pre-release at the first "-" of what is left, so "1.0.0-rc-1+a-b" gives pre "rc-1" and
 * build "a-b". What remains must be exactly three plain numbers. compare ranks by the numbers,
 * then the pre-release, then build metadata, and applies the same identifier rules to both lists.
 */
#include "base/semver/semver.h"

#include <algorithm>
#include <charconv>
#include <vector>

#include "base/text/ascii.h"
#include "base/text/split.h"

namespace qv {
namespace {

bool is_numeric(std::string_view s) { return !s.empty() && std::ranges::all_of(s, text::is_ascii_digit); }

bool is_identifier_char(char c) { return text::is_ascii_alphanumeric(c) || c == '-'; }

std::vector<std::string_view> split_dots(std::string_view s) { return text::split(s, '.').to_vector(); }

// Dot-separated identifiers of [0-9A-Za-z-], none empty; pre-release numbers
// carry no leading zero.
bool valid_identifiers(std::string_view s, bool pre_release) {
    // split_dots yields one empty part for empty text, so "1.0.0-" and "1.0.0+" fail here.
    for (std::string_view id : split_dots(s)) {
        if (id.empty()) return false;
        for (char c : id)
            if (!is_identifier_char(c)) return false;
        if (pre_release && is_numeric(id) && id.size() > 1 && id[0] == '0') return false;
    }
    return true;
}

Result<std::uint64_t> parse_number(std::string_view s) {
    // Rejects "01". A digit string above the largest uint64 passes this check and then fails at
    // from_chars as out of range.
    if (!is_numeric(s) || (s.size() > 1 && s[0] == '0')) return fail("invalid version number: " + std::string(s));
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc() || end != s.data() + s.size()) return fail("version number too large: " + std::string(s));
    return value;
}

int compare_numeric_text(std::string_view a, std::string_view b) {
    // Both are digit strings; compare by value without overflow.
    while (a.size() > 1 && a[0] == '0') a.remove_prefix(1);
    while (b.size() > 1 && b[0] == '0') b.remove_prefix(1);
    // With leading zeros gone (build identifiers may keep them), the longer digit string is the
    // larger: "10" against "9" gives 1.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    // At the same length, byte order equals numeric order.
    return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

// Identifiers one by one: numeric by value and below non-numeric, others in
// byte order; a shorter list that the longer one starts with ranks lower.
int compare_identifier_lists(std::string_view a, std::string_view b) {
    auto xs = split_dots(a), ys = split_dots(b);
    for (size_t i = 0; i < xs.size() && i < ys.size(); ++i) {
        bool xn = is_numeric(xs[i]), yn = is_numeric(ys[i]);
        int c = 0;
        if (xn && yn) c = compare_numeric_text(xs[i], ys[i]);
        else if (xn != yn) c = xn ? -1 : 1;
        else c = xs[i].compare(ys[i]) < 0 ? -1 : (xs[i] == ys[i] ? 0 : 1);
        if (c != 0) return c;
    }
    if (xs.size() == ys.size()) return 0;
    // When all shared identifiers are equal, "alpha" ranks below "alpha.1".
    return xs.size() < ys.size() ? -1 : 1;
}

std::strong_ordering to_ordering(int c) {
    // Maps the int results of the helpers onto strong_ordering.
    return c < 0 ? std::strong_ordering::less : c > 0 ? std::strong_ordering::greater : std::strong_ordering::equal;
}

}  // namespace

Result<SemVer> SemVer::parse(std::string_view text) {
    SemVer v;
    std::string_view core = text;
    if (size_t plus = core.find('+'); plus != std::string_view::npos) {
        v.build = std::string(core.substr(plus + 1));
        core = core.substr(0, plus);
        if (!valid_identifiers(v.build, false)) return fail("invalid build metadata in version: " + std::string(text));
    }
    if (size_t dash = core.find('-'); dash != std::string_view::npos) {
        v.pre = std::string(core.substr(dash + 1));
        core = core.substr(0, dash);
        if (!valid_identifiers(v.pre, true)) return fail("invalid pre-release in version: " + std::string(text));
    }
    auto numbers = split_dots(core);
    if (numbers.size() != 3) return fail("version must be major.minor.patch: " + std::string(text));
    // The pointers let one loop fill all three fields in order.
    std::uint64_t* fields[] = {&v.major, &v.minor, &v.patch};
    for (size_t i = 0; i < 3; ++i) {
        auto n = parse_number(numbers[i]);
        // take_error forwards parse_number's message for the field that failed.
        if (!n) return std::move(n).take_error();
        *fields[i] = *n;
    }
    return v;
}

std::string SemVer::to_string() const {
    std::string s = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    if (!pre.empty()) s += "-" + pre;
    if (!build.empty()) s += "+" + build;
    return s;
}

std::strong_ordering compare(const SemVer& a, const SemVer& b) {
    if (a.major != b.major) return a.major <=> b.major;
    if (a.minor != b.minor) return a.minor <=> b.minor;
    if (a.patch != b.patch) return a.patch <=> b.patch;
    // A release outranks its pre-releases: 1.0.0 is greater than 1.0.0-rc.1.
    if (a.pre.empty() != b.pre.empty()) return a.pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
    if (!a.pre.empty()) {
        if (int c = compare_identifier_lists(a.pre, b.pre); c != 0) return to_ordering(c);
    }
    // No build metadata ranks below any, so 1.0.0 and 1.0.0+x compare unequal and operator== sees
    // build differences.
    if (a.build.empty() != b.build.empty()) return a.build.empty() ? std::strong_ordering::less : std::strong_ordering::greater;
    // Neither side has build metadata, so the versions are fully equal.
    if (a.build.empty()) return std::strong_ordering::equal;
    return to_ordering(compare_identifier_lists(a.build, b.build));
}

}  // namespace qv

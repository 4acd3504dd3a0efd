/*
 * Parses an RFC 3339 date-time into UTC seconds, nanoseconds and the offset it was written in.
 * Reader is a small cursor that consumes the text from left to right. parse_rfc3339 calls it field
 * by field and checks ranges, including real month lengths with leap years. It then turns the
 * civil date into days since 1970 and subtracts the offset.
 */
#include "shell/updater/rfc3339.h"

#include <string>

#include "base/text/ascii.h"

namespace qv::shell::updater {

namespace {

// Each method either consumes input and returns true, or returns false without moving the
// position; digits may still have overwritten value.
class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    // Requires exactly count digits with no sign: "2026" fits digits(4), but "26" does not.
    bool digits(size_t count, int& value) {
        if (pos_ + count > text_.size()) return false;
        value = 0;
        for (size_t i = 0; i < count; ++i) {
            char c = text_[pos_ + i];
            if (c < '0' || c > '9') return false;
            value = value * 10 + (c - '0');
        }
        pos_ += count;
        return true;
    }
    bool literal(char expected) {
        if (pos_ >= text_.size() || text_[pos_] != expected) return false;
        ++pos_;
        return true;
    }
    bool one_of(std::string_view set, char& found) {
        if (pos_ >= text_.size() || set.find(text_[pos_]) == std::string_view::npos) return false;
        found = text_[pos_++];
        return true;
    }
    bool at_digit() const { return pos_ < text_.size() && text::is_ascii_digit(text_[pos_]); }
    // The caller must check at_digit first, because this does no bounds check.
    char next_digit() { return text_[pos_++]; }
    bool done() const { return pos_ == text_.size(); }

private:
    std::string_view text_;
    size_t pos_ = 0;
};

// Gregorian rule: 2000 is a leap year, 1900 is not.
bool is_leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(int year, int month) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // month must be 1 to 12, which the caller checks before calling.
    return month == 2 && is_leap_year(year) ? 29 : days[month - 1];
}

// Days since 1970-01-01 of a proleptic Gregorian date (Howard Hinnant's
// days_from_civil).
std::int64_t days_from_civil(int year, int month, int day) {
    // Starts the year in March, so February's leap day falls at the end of the counted year.
    year -= month <= 2;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(year - era * 400);
    // Counts days from March 1. March 1 gives (153*0+2)/5+0 = 0, and January 1 gives
    // (153*10+2)/5+0 = 306.
    const unsigned doy = (153 * static_cast<unsigned>(month + (month > 2 ? -3 : 9)) + 2) / 5 + static_cast<unsigned>(day) - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // For 1970-01-01: year becomes 1969, era is 4, yoe is 369 and doe is 135080. Then 4*146097 +
    // 135080 - 719468 = 0.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

}  // namespace

Result<Timestamp> parse_rfc3339(std::string_view text) {
    auto invalid = [&] { return fail("invalid RFC 3339 date-time: " + std::string(text)); };
    Reader r(text);
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    char sep = 0;
    if (!r.digits(4, year) || !r.literal('-') || !r.digits(2, month) || !r.literal('-') || !r.digits(2, day))
        return invalid();
    // February 29 passes only in leap years: 2024-02-29 is accepted and 2023-02-29 is rejected.
    if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month)) return invalid();
    if (!r.one_of("Tt", sep)) return invalid();
    if (!r.digits(2, hour) || !r.literal(':') || !r.digits(2, minute) || !r.literal(':') || !r.digits(2, second))
        return invalid();
    // Second 60 admits a leap second. It is added as written, so 23:59:60 gives the same
    // unix_seconds as the next day's 00:00:00.
    if (hour > 23 || minute > 59 || second > 60) return invalid();

    Timestamp ts;
    if (r.literal('.')) {
        if (!r.at_digit()) return invalid();
        // The first fraction digit is tenths of a second, 10^8 ns, so ".5" gives 500000000.
        std::uint32_t scale = 100000000;
        while (r.at_digit()) {
            std::uint32_t digit = static_cast<std::uint32_t>(r.next_digit() - '0');
            ts.nanoseconds += digit * scale;
            // After nine digits scale reaches 0, so any further digits are read but add nothing.
            scale /= 10;
        }
    }
    char zone = 0;
    if (!r.one_of("Zz+-", zone)) return invalid();
    if (zone == '+' || zone == '-') {
        int off_hour = 0, off_minute = 0;
        if (!r.digits(2, off_hour) || !r.literal(':') || !r.digits(2, off_minute)) return invalid();
        if (off_hour > 23 || off_minute > 59) return invalid();
        // For example, "-05:30" gives -330.
        ts.offset_minutes = (zone == '-' ? -1 : 1) * (off_hour * 60 + off_minute);
    }
    // Any trailing text rejects the whole value.
    if (!r.done()) return invalid();

    // Subtracting the offset gives UTC: 12:00+02:00 becomes 10:00 UTC.
    ts.unix_seconds = days_from_civil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second -
                      static_cast<std::int64_t>(ts.offset_minutes) * 60;
    return ts;
}

}  // namespace qv::shell::updater

#pragma once
// Splitting text at a separator without copying: the parts are views into the
// text, so they live only as long as it does.

#include <cstddef>
#include <iterator>
#include <string_view>
#include <vector>

namespace qv::text {

// The parts of a text between each separator, empty ones included: "a..b"
// has three parts, "" has one and "/" has two.
class Split {
public:
    class iterator {
    public:
        // Parts are handed out by value, so to older algorithms this is an
        // input iterator; to ranges it is a forward one.
        using iterator_category = std::input_iterator_tag;
        using iterator_concept = std::forward_iterator_tag;
        using value_type = std::string_view;
        using difference_type = std::ptrdiff_t;
        using pointer = const std::string_view*;
        using reference = std::string_view;

        iterator() = default;
        std::string_view operator*() const { return part_; }
        iterator& operator++() {
            if (rest_.data() == nullptr) {
                done_ = true;
            } else {
                take_part();
            }
            return *this;
        }
        iterator operator++(int) {
            iterator before = *this;
            ++*this;
            return before;
        }
        bool operator==(const iterator& other) const {
            return done_ == other.done_ && (done_ || part_.data() == other.part_.data());
        }

    private:
        friend class Split;
        iterator(std::string_view text, char separator) : rest_(text), separator_(separator), done_(false) {
            if (rest_.data() == nullptr) rest_ = std::string_view("", 0);
            take_part();
        }
        // After the last part `rest_` holds no text at all (a null view), which
        // tells the end apart from an empty last part.
        void take_part() {
            const std::size_t at = rest_.find(separator_);
            if (at == std::string_view::npos) {
                part_ = rest_;
                rest_ = std::string_view();
            } else {
                part_ = rest_.substr(0, at);
                rest_ = rest_.substr(at + 1);
            }
        }

        std::string_view part_;
        std::string_view rest_;
        char separator_ = '\0';
        bool done_ = true;
    };

    Split(std::string_view text, char separator) : text_(text), separator_(separator) {}

    iterator begin() const { return iterator(text_, separator_); }
    iterator end() const { return iterator(); }

    std::vector<std::string_view> to_vector() const { return {begin(), end()}; }

private:
    std::string_view text_;
    char separator_;
};

static_assert(std::forward_iterator<Split::iterator>);

inline Split split(std::string_view text, char separator) { return Split(text, separator); }

}  // namespace qv::text

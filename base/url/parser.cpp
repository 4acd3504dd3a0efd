// The basic URL parser: https://url.spec.whatwg.org/#concept-basic-url-parser
// It works on UTF-8 bytes: every byte of a non-ASCII code point is treated alike
// (percent-encoded, or handed to the host parser), which gives the standard's result.
#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

#include "base/url/host.h"
#include "base/url/percent_encode.h"
#include "base/text/ascii.h"
#include "base/url/record.h"

namespace qv::url {
namespace {

// One value for each state of the standard's basic URL parser; the state-override entry points
// start in host, port, path_start, opaque_path, query or fragment.
enum class State : unsigned char {
    scheme_start,
    scheme,
    no_scheme,
    special_relative_or_authority,
    path_or_authority,
    relative,
    relative_slash,
    special_authority_slashes,
    special_authority_ignore_slashes,
    authority,
    host,
    port,
    file,
    file_slash,
    file_host,
    path_start,
    path,
    opaque_path,
    query,
    fragment,
};

// at returns bytes as 0 to 255, so -1 can never collide with input.
constexpr int eof = -1;

bool is_c0_control_or_space(unsigned char c) { return c <= 0x20; }

// https://url.spec.whatwg.org/#windows-drive-letter
bool is_windows_drive_letter(std::string_view s) {
    // For example "c:" and "C|"; only the colon form counts as normalized.
    return s.size() == 2 && text::is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s) { return is_windows_drive_letter(s) && s[1] == ':'; }

// https://url.spec.whatwg.org/#start-with-a-windows-drive-letter
bool starts_with_windows_drive_letter(std::string_view s) {
    if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
    if (s.size() == 2) return true;
    char third = s[2];
    // So "c:/x" and "c:" start with a drive letter but "c:x" does not.
    return third == '/' || third == '\\' || third == '?' || third == '#';
}

// https://url.spec.whatwg.org/#single-dot-path-segment
bool is_single_dot_segment(std::string_view s) { return s == "." || text::equals_ignoring_ascii_case(s, "%2e"); }

// https://url.spec.whatwg.org/#double-dot-path-segment
bool is_double_dot_segment(std::string_view s) {
    // Percent-encoded dots match in either case, so "%2E." counts as "..".
    return s == ".." || text::equals_ignoring_ascii_case(s, ".%2e") || text::equals_ignoring_ascii_case(s, "%2e.") ||
           text::equals_ignoring_ascii_case(s, "%2e%2e");
}

// Leading and trailing C0 controls and spaces go, and every tab and newline.
std::string preprocess_input(std::string_view input) {
    while (!input.empty() && is_c0_control_or_space(static_cast<unsigned char>(input.front()))) input.remove_prefix(1);
    while (!input.empty() && is_c0_control_or_space(static_cast<unsigned char>(input.back()))) input.remove_suffix(1);
    return text::without_ascii_tab_or_newline(input);
}

// Runs the state machine over the preprocessed bytes in a single pass. buffer_ and the flags below
// carry partial results between iterations, and url_ collects the record that run returns. The
// override constructor leaves base_ null and edits an existing record, which changes how the host,
// port, path_start, path and query states end.
class BasicUrlParser {
public:
    // base is not owned and must stay alive until run returns; null means no base URL.
    BasicUrlParser(std::string input, const UrlRecord* base) : input_(std::move(input)), base_(base) {}
    // With a state override: parse into `url`, starting in `state`.
    BasicUrlParser(std::string input, UrlRecord url, State state)
        : input_(std::move(input)), url_(std::move(url)), special_(is_special_scheme(url_.scheme)), state_(state),
          override_(state) {}

    Result<UrlRecord> run();

private:
    // Out-of-range indices, including negative ones, give eof, so states may look one byte ahead
    // without bounds checks.
    int at(std::int64_t i) const {
        return i >= 0 && static_cast<std::size_t>(i) < input_.size() ? static_cast<unsigned char>(input_[static_cast<std::size_t>(i)]) : eof;
    }
    std::string_view remaining_from(std::int64_t i) const {
        return static_cast<std::size_t>(i) < input_.size() ? std::string_view(input_).substr(static_cast<std::size_t>(i)) : std::string_view();
    }
    bool special() const { return special_; }
    // The code point at `pointer` and those after it up to (not including) the
    // first one in `stops` (and "\\" in special URLs), which a state would take
    // one by one to the same effect; taking them at once keeps parsing fast.
    std::string_view run_from(std::int64_t pointer, std::string_view stops) const {
        const std::string_view rest = remaining_from(pointer);
        std::array<bool, 256> is_stop{};
        for (char stop : stops) is_stop[static_cast<unsigned char>(stop)] = true;
        if (special_) is_stop['\\'] = true;
        // The first byte is always taken, since callers only call this on a byte their state does
        // not stop on; the result is empty only at the end of input.
        std::size_t end = rest.empty() ? 0 : 1;
        while (end < rest.size() && !is_stop[static_cast<unsigned char>(rest[end])]) ++end;
        return rest.substr(0, end);
    }
    void set_scheme(std::string scheme) {
        // Every scheme change goes through here so that special_ stays in step with the scheme.
        url_.scheme = std::move(scheme);
        special_ = is_special_scheme(url_.scheme);
    }
    // A "?" or "#" starts an empty query or fragment and moves on to its state.
    void start_query() {
        // emplace makes the query present but empty, so an input ending in '?' gives an empty
        // query rather than none.
        url_.query.emplace();
        state_ = State::query;
    }
    void start_fragment() {
        url_.fragment.emplace();
        state_ = State::fragment;
    }
    // Only valid when base_ is not null; the relative and relative_slash states reach it only
    // after no_scheme or the scheme state checked that.
    void copy_authority_from_base() {
        url_.username = base_->username;
        url_.password = base_->password;
        url_.host_kind = base_->host_kind;
        url_.host = base_->host;
        url_.port = base_->port;
    }
    Result<void> parse_host_buffer();

    std::string input_;
    const UrlRecord* base_ = nullptr;
    UrlRecord url_;
    bool special_ = false;
    State state_ = State::scheme_start;
    // Set only by the override constructor; it makes host and port return early, and makes
    // path_start, path and query treat '?' and '#' as text instead of starting a query or
    // fragment.
    std::optional<State> override_;
    // Accumulates the scheme, the authority text, the host, the current path segment or the raw
    // query, and is cleared when each is used.
    std::string buffer_;
    bool at_sign_seen_ = false;
    // While true, ':' is part of an IPv6 literal instead of starting the port.
    bool inside_brackets_ = false;
    // The first ':' in the credentials switches from username to password; later colons are
    // encoded into the password.
    bool password_token_seen_ = false;
    std::uint32_t port_value_ = 0;
    bool port_digits_seen_ = false;
};

Result<void> BasicUrlParser::parse_host_buffer() {
    // Special schemes get domain parsing, others opaque-host parsing; on failure the buffer is
    // left untouched and the error ends the parse.
    auto host = parse_host(buffer_, special() ? HostSyntax::domain : HostSyntax::opaque);
    if (!host) return std::move(host).take_error();
    url_.host_kind = host->kind;
    url_.host = std::move(host->text);
    buffer_.clear();
    return {};
}

Result<UrlRecord> BasicUrlParser::run() {
    // Each iteration handles the byte at pointer; a state that hands a byte to the next state
    // steps back with --pointer, and bulk runs advance pointer to their last byte because the loop
    // adds one more.
    for (std::int64_t pointer = 0;; ++pointer) {
        const int c = at(pointer);
        switch (state_) {
        // https://url.spec.whatwg.org/#scheme-start-state
        case State::scheme_start:
            if (c != eof && text::is_ascii_alpha(static_cast<char>(c))) {
                buffer_ += text::ascii_lower(static_cast<char>(c));
                state_ = State::scheme;
            } else {
                state_ = State::no_scheme;
                --pointer;
            }
            break;

        // https://url.spec.whatwg.org/#scheme-state
        case State::scheme:
            if (c != eof && (text::is_ascii_alpha(static_cast<char>(c)) || text::is_ascii_digit(static_cast<char>(c)) ||
                             c == '+' || c == '-' || c == '.')) {
                buffer_ += text::ascii_lower(static_cast<char>(c));
            } else if (c == ':') {
                // The buffer is cleared after the move because a moved-from string has no
                // guaranteed content.
                set_scheme(std::move(buffer_));
                buffer_.clear();
                if (url_.scheme == "file") {
                    state_ = State::file;
                } else if (special() && base_ != nullptr && base_->scheme == url_.scheme) {
                    state_ = State::special_relative_or_authority;
                } else if (special()) {
                    state_ = State::special_authority_slashes;
                } else if (at(pointer + 1) == '/') {
                    state_ = State::path_or_authority;
                    // The '/' is skipped here, so path_or_authority looks at the byte after it.
                    ++pointer;
                } else {
                    // A non-special scheme without '/' after ':', as in "mailto:x", gets an opaque
                    // path of one segment that the opaque_path state appends to.
                    url_.opaque_path = true;
                    url_.path.assign(1, std::string());
                    state_ = State::opaque_path;
                }
            } else {
                buffer_.clear();
                state_ = State::no_scheme;
                // Not a scheme after all: parsing restarts at byte 0 in no_scheme, since the
                // loop's increment turns -1 into 0.
                pointer = -1;
            }
            break;

        // https://url.spec.whatwg.org/#no-scheme-state
        case State::no_scheme:
            // With an opaque base only a fragment can be relative: "#x" against "mailto:a" keeps
            // the base's path and query and sets the fragment.
            if (base_ == nullptr || (base_->opaque_path && c != '#')) return fail("relative URL without a base");
            if (base_->opaque_path && c == '#') {
                set_scheme(base_->scheme);
                url_.path = base_->path;
                url_.opaque_path = true;
                url_.query = base_->query;
                start_fragment();
            } else if (base_->scheme != "file") {
                state_ = State::relative;
                --pointer;
            } else {
                state_ = State::file;
                --pointer;
            }
            break;

        // https://url.spec.whatwg.org/#special-relative-or-authority-state
        case State::special_relative_or_authority:
            if (c == '/' && at(pointer + 1) == '/') {
                state_ = State::special_authority_ignore_slashes;
                ++pointer;
            } else {
                state_ = State::relative;
                --pointer;
            }
            break;

        // https://url.spec.whatwg.org/#path-or-authority-state
        case State::path_or_authority:
            if (c == '/') {
                state_ = State::authority;
            } else {
                state_ = State::path;
                --pointer;
            }
            break;

        // https://url.spec.whatwg.org/#relative-state
        case State::relative:
            set_scheme(base_->scheme);
            if (c == '/' || (special() && c == '\\')) {
                state_ = State::relative_slash;
            } else {
                copy_authority_from_base();
                url_.path = base_->path;
                url_.query = base_->query;
                if (c == '?') {
                    start_query();
                } else if (c == '#') {
                    start_fragment();
                } else if (c != eof) {
                    url_.query.reset();
                    shorten_path(url_);
                    state_ = State::path;
                    --pointer;
                }
            }
            break;

        // https://url.spec.whatwg.org/#relative-slash-state
        case State::relative_slash:
            if (special() && (c == '/' || c == '\\')) {
                state_ = State::special_authority_ignore_slashes;
            } else if (c == '/') {
                state_ = State::authority;
            } else {
                copy_authority_from_base();
                state_ = State::path;
                --pointer;
            }
            break;

        // https://url.spec.whatwg.org/#special-authority-slashes-state
        case State::special_authority_slashes:
            state_ = State::special_authority_ignore_slashes;
            if (c == '/' && at(pointer + 1) == '/') {
                ++pointer;
            } else {
                --pointer;
            }
            break;

        // https://url.spec.whatwg.org/#special-authority-ignore-slashes-state
        case State::special_authority_ignore_slashes:
            if (c != '/' && c != '\\') {
                state_ = State::authority;
                --pointer;
            }
            break;

        // https://url.spec.whatwg.org/#authority-state
        case State::authority:
            if (c == '@') {
                if (at_sign_seen_) buffer_.insert(0, "%40");
                at_sign_seen_ = true;
                for (char code_point : buffer_) {
                    if (code_point == ':' && !password_token_seen_) {
                        password_token_seen_ = true;
                        continue;
                    }
                    percent_encode_append(password_token_seen_ ? url_.password : url_.username,
                                          std::string_view(&code_point, 1), EncodeSet::userinfo);
                }
                buffer_.clear();
            } else if (c == eof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
                if (at_sign_seen_ && buffer_.empty()) return fail("empty host");
                // The pointer goes back to just before the buffer's first byte, so host rereads
                // it: for "h:1/" at '/', pointer moves back four. After an '@' the buffer only
                // holds the text after it.
                pointer -= static_cast<std::int64_t>(buffer_.size()) + 1;
                buffer_.clear();
                state_ = State::host;
            } else {
                // The run stops at '@' and at authority terminators, so each '@' is still seen on
                // its own.
                const std::string_view run = run_from(pointer, "@/?#");
                buffer_ += run;
                pointer += static_cast<std::int64_t>(run.size()) - 1;
            }
            break;

        // https://url.spec.whatwg.org/#host-state
        case State::host:
            // A host override on a file URL is handled by file_host, which also maps "localhost"
            // to an empty host.
            if (override_ && url_.scheme == "file") {
                --pointer;
                state_ = State::file_host;
            } else if (c == ':' && !inside_brackets_) {
                if (buffer_.empty()) return fail("empty host");
                // The hostname override may not carry a port.
                if (override_ == State::host) return fail("invalid domain character");
                if (auto parsed = parse_host_buffer(); !parsed) return std::move(parsed).take_error();
                state_ = State::port;
            } else if (c == eof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
                --pointer;
                if (special() && buffer_.empty()) return fail("empty host");
                // With an override, an empty host may not replace the host of a URL that has
                // credentials or a port; the record is returned unchanged.
                if (override_ && buffer_.empty() && (url_.includes_credentials() || url_.port)) return std::move(url_);
                if (auto parsed = parse_host_buffer(); !parsed) return std::move(parsed).take_error();
                state_ = State::path_start;
                if (override_) return std::move(url_);
            } else if (c == '[' || c == ']') {
                // '[' enters and ']' leaves the IPv6 literal; both stay in the buffer for the host
                // parser.
                inside_brackets_ = c == '[';
                buffer_ += static_cast<char>(c);
            } else {
                const std::string_view run = run_from(pointer, ":/?#[]");
                buffer_ += run;
                pointer += static_cast<std::int64_t>(run.size()) - 1;
            }
            break;

        // https://url.spec.whatwg.org/#port-state
        case State::port:
            if (c != eof && text::is_ascii_digit(static_cast<char>(c))) {
                // Saturates above 65535, so long runs of digits cannot overflow.
                port_value_ = std::min<std::uint32_t>(port_value_ * 10 + static_cast<std::uint32_t>(c - '0'), 65536);
                port_digits_seen_ = true;
            } else if (c == eof || c == '/' || c == '?' || c == '#' || (special() && c == '\\') || override_) {
                // NOTE: with a state override, a text that does not start with a digit is
                // not a port; URL Pattern's conformance data expects this to fail.
                if (override_ && !port_digits_seen_) return fail("invalid port number");
                if (port_digits_seen_) {
                    // "99999" saturates at 65536 and fails here.
                    if (port_value_ > 65535) return fail("invalid port number");
                    auto port = static_cast<std::uint16_t>(port_value_);
                    if (special_scheme_default_port(url_.scheme) == port) {
                        url_.port.reset();
                    } else {
                        url_.port = port;
                    }
                }
                if (override_) return std::move(url_);
                state_ = State::path_start;
                --pointer;
            } else {
                return fail("invalid port number");
            }
            break;

        // https://url.spec.whatwg.org/#file-state
        case State::file:
            set_scheme("file");
            // The file state starts from an empty host; a file base may replace it below.
            url_.host_kind = HostKind::empty;
            url_.host.clear();
            if (c == '/' || c == '\\') {
                state_ = State::file_slash;
            } else if (base_ != nullptr && base_->scheme == "file") {
                url_.host_kind = base_->host_kind;
                url_.host = base_->host;
                url_.path = base_->path;
                url_.query = base_->query;
                if (c == '?') {
                    start_query();
                } else if (c == '#') {
                    start_fragment();
                } else if (c != eof) {
                    url_.query.reset();
                    if (!starts_with_windows_drive_letter(remaining_from(pointer))) {
                        shorten_path(url_);
                    } else {
                        url_.path.clear();
                    }
                    state_ = State::path;
                    --pointer;
                }
            } else {
                state_ = State::path;
                --pointer;
            }
            break;

        // https://url.spec.whatwg.org/#file-slash-state
        case State::file_slash:
            if (c == '/' || c == '\\') {
                state_ = State::file_host;
            } else {
                if (base_ != nullptr && base_->scheme == "file") {
                    url_.host_kind = base_->host_kind;
                    url_.host = base_->host;
                    if (!starts_with_windows_drive_letter(remaining_from(pointer)) && !base_->path.empty() &&
                        is_normalized_windows_drive_letter(base_->path[0])) {
                        url_.path.push_back(base_->path[0]);
                    }
                }
                state_ = State::path;
                --pointer;
            }
            break;

        // https://url.spec.whatwg.org/#file-host-state
        case State::file_host:
            if (c == eof || c == '/' || c == '\\' || c == '?' || c == '#') {
                --pointer;
                if (is_windows_drive_letter(buffer_)) {
                    // The buffer stays: the path state takes it as the first segment.
                    state_ = State::path;
                } else if (buffer_.empty()) {
                    url_.host_kind = HostKind::empty;
                    url_.host.clear();
                    state_ = State::path_start;
                } else {
                    if (auto parsed = parse_host_buffer(); !parsed) return std::move(parsed).take_error();
                    if (url_.host == "localhost") {
                        url_.host_kind = HostKind::empty;
                        url_.host.clear();
                    }
                    state_ = State::path_start;
                }
            } else {
                buffer_ += static_cast<char>(c);
            }
            break;

        // https://url.spec.whatwg.org/#path-start-state
        case State::path_start:
            if (special()) {
                state_ = State::path;
                // Special URLs consume one leading slash or backslash here; any other byte is
                // handed to the path state.
                if (c != '/' && c != '\\') --pointer;
            } else if (!override_ && c == '?') {
                start_query();
            } else if (!override_ && c == '#') {
                start_fragment();
            } else if (c != eof) {
                state_ = State::path;
                if (c != '/') --pointer;
            } else if (override_ && !url_.has_host()) {
                // A path override with empty input on a host-less URL leaves one empty segment.
                url_.path.emplace_back();
            }
            break;

        // https://url.spec.whatwg.org/#path-state
        case State::path:
            if (c == eof || c == '/' || (special() && c == '\\') || (!override_ && (c == '?' || c == '#'))) {
                const bool slash = c == '/' || (special() && c == '\\');
                // '..' removes the last segment; when it ends the input or is followed by '?' or
                // '#' rather than a slash, an empty segment is added, so "/a/b/.." gives "/a/".
                if (is_double_dot_segment(buffer_)) {
                    shorten_path(url_);
                    if (!slash) url_.path.emplace_back();
                } else if (is_single_dot_segment(buffer_)) {
                    // "/a/." likewise gives "/a/".
                    if (!slash) url_.path.emplace_back();
                } else {
                    if (url_.scheme == "file" && url_.path.empty() && is_windows_drive_letter(buffer_)) buffer_[1] = ':';
                    url_.path.push_back(std::move(buffer_));
                }
                buffer_.clear();
                if (c == '?') {
                    start_query();
                } else if (c == '#') {
                    start_fragment();
                }
            } else {
                // With an override only '/' ends a segment, so '?' and '#' remain in the segment
                // text.
                const std::string_view run = run_from(pointer, override_ ? std::string_view("/") : std::string_view("/?#"));
                percent_encode_append(buffer_, run, EncodeSet::path);
                pointer += static_cast<std::int64_t>(run.size()) - 1;
            }
            break;

        // https://url.spec.whatwg.org/#cannot-be-a-base-url-path-state
        case State::opaque_path:
            if (c == '?') {
                start_query();
            } else if (c == '#') {
                start_fragment();
            } else if (c != eof) {
                char code_point = static_cast<char>(c);
                // Opaque paths are encoded one byte at a time and path[0] must exist, which the
                // scheme state and basic_url_parse ensure.
                percent_encode_append(url_.path[0], std::string_view(&code_point, 1), EncodeSet::c0_control);
            }
            break;

        // https://url.spec.whatwg.org/#query-state
        case State::query:
            if ((!override_ && c == '#') || c == eof) {
                // The raw query is collected first and encoded once it ends, with the
                // special-query set for special schemes.
                percent_encode_append(*url_.query, buffer_, special() ? EncodeSet::special_query : EncodeSet::query);
                buffer_.clear();
                if (c == '#') {
                    start_fragment();
                }
            } else {
                // Everything up to "#" (the whole rest with a state override) is query.
                const std::string_view rest = remaining_from(pointer);
                // find returns npos when there is no '#', which min turns into the whole rest.
                const std::size_t end = override_ ? rest.size() : std::min(rest.find('#'), rest.size());
                buffer_ += rest.substr(0, end);
                pointer += static_cast<std::int64_t>(end) - 1;
            }
            break;

        // https://url.spec.whatwg.org/#fragment-state
        case State::fragment:
            if (c != eof) {
                const std::string_view rest = remaining_from(pointer);
                percent_encode_append(*url_.fragment, rest, EncodeSet::fragment);
                // The whole rest is fragment, taken at once; the next iteration sees eof.
                pointer += static_cast<std::int64_t>(rest.size()) - 1;
            }
            break;
        }
        // The loop ends only once eof was handled at or past the end; a state that steps back on
        // eof makes the next state see eof too.
        if (c == eof && pointer >= static_cast<std::int64_t>(input_.size())) break;
    }
    return std::move(url_);
}

}  // namespace

// https://url.spec.whatwg.org/#shorten-a-urls-path
void shorten_path(UrlRecord& url) {
    if (url.scheme == "file" && url.path.size() == 1 && is_normalized_windows_drive_letter(url.path[0])) return;
    if (!url.path.empty()) url.path.pop_back();
}

// https://url.spec.whatwg.org/#potentially-strip-trailing-spaces-from-an-opaque-path
void strip_trailing_spaces_from_opaque_path(UrlRecord& url) {
    // path[0] exists whenever opaque_path is set; spaces are stripped only when neither query nor
    // fragment follows.
    if (!url.opaque_path || url.fragment || url.query) return;
    while (!url.path[0].empty() && url.path[0].back() == ' ') url.path[0].pop_back();
}

// https://url.spec.whatwg.org/#concept-basic-url-parser
Result<void> basic_url_parse(std::string_view input, UrlRecord& url, StateOverride state_override) {
    if (input.size() > UINT32_MAX) return fail("URLs more than 4 GB are not supported");
    State state = State::path_start;
    switch (state_override) {
    case StateOverride::hostname: state = State::host; break;
    case StateOverride::port: state = State::port; break;
    case StateOverride::path_start: state = State::path_start; break;
    case StateOverride::opaque_path: state = State::opaque_path; break;
    case StateOverride::query: state = State::query; break;
    case StateOverride::fragment: state = State::fragment; break;
    }
    // The states below append to a query, fragment or opaque path that must already exist.
    if (state_override == StateOverride::query && !url.query) url.query.emplace();
    if (state_override == StateOverride::fragment && !url.fragment) url.fragment.emplace();
    if (state_override == StateOverride::opaque_path && url.path.empty()) {
        url.opaque_path = true;
        url.path.emplace_back();
    }
    // Override input only loses tabs and newlines; leading and trailing spaces and C0 controls are
    // kept, unlike the full parse below.
    auto parsed = BasicUrlParser(text::without_ascii_tab_or_newline(input), std::move(url), state).run();
    if (!parsed) return std::move(parsed).take_error();
    url = std::move(*parsed);
    return {};
}

// https://url.spec.whatwg.org/#concept-basic-url-parser
Result<UrlRecord> basic_url_parse(std::string_view input, const UrlRecord* base) {
    if (input.size() > UINT32_MAX) return fail("URLs more than 4 GB are not supported");
    return BasicUrlParser(preprocess_input(input), base).run();
}

}  // namespace qv::url

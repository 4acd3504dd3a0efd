// https://urlpattern.spec.whatwg.org/#constructor-string-parsing
#include "base/url_pattern/url_pattern.h"
#include "base/url_pattern/canonicalize.h"
#include "base/url_pattern/component.h"
#include "base/url_pattern/tokenizer.h"

namespace qv {
namespace url_pattern {
namespace {

// Splits a whole constructor string into URL components with a state machine over the token list.
// Each component's raw text is sliced from input_, starting at component_start_ and ending at the
// token that closes it. run() changes every field and nothing resets them, so each instance serves
// one parse.
class ConstructorStringParser {
public:
    ConstructorStringParser(std::string_view input, std::vector<Token> tokens)
        : input_(input), tokens_(std::move(tokens)) {}

    Result<UrlPatternInit> run();

private:
    // init looks for a ':' to learn whether a protocol exists, and authority decides between
    // username and hostname. done ends the scan.
    enum class State : unsigned char { init, protocol, authority, username, password, hostname, port, pathname, search, hash, done };

    // Maps a component state to the result field its text goes into. init, authority and done hold
    // no text of their own, so they give null and change_state stores nothing for them.
    std::optional<std::string>* field_of(State state) {
        switch (state) {
        case State::protocol: return &result_.protocol;
        case State::username: return &result_.username;
        case State::password: return &result_.password;
        case State::hostname: return &result_.hostname;
        case State::port: return &result_.port;
        case State::pathname: return &result_.pathname;
        case State::search: return &result_.search;
        case State::hash: return &result_.hash;
        default: return nullptr;
        }
    }

    void change_state(State new_state, std::size_t skip);
    // https://urlpattern.spec.whatwg.org/#rewind
    void rewind() {
        // Moves back to the first token of the current component and zeroes the increment. The
        // main loop then rescans that token in the new state instead of stepping past it.
        token_index_ = component_start_;
        token_increment_ = 0;
    }
    // https://urlpattern.spec.whatwg.org/#rewind-and-set-state
    void rewind_and_set_state(State state) {
        rewind();
        state_ = state;
    }
    // https://urlpattern.spec.whatwg.org/#get-a-safe-token
    const Token& safe_token(std::size_t index) const {
        // An index past the last token reads the final token instead. This lets lookahead such as
        // token_index_ + 2 run off the end without its own bounds checks.
        return index < tokens_.size() ? tokens_[index] : tokens_.back();
    }
    // https://urlpattern.spec.whatwg.org/#is-a-non-special-pattern-char
    bool is_non_special_pattern_char(std::size_t index, std::string_view value) const {
        // Only literal-looking tokens count as separators, so a '?' or ':' that the tokenizer
        // typed as pattern syntax is not one. invalid_character tokens still qualify because this
        // input is tokenized leniently.
        const Token& token = safe_token(index);
        if (token.value != value) return false;
        return token.type == TokenType::character || token.type == TokenType::escaped_character ||
               token.type == TokenType::invalid_character;
    }
    // The same ':' serves as protocol suffix, password prefix and port prefix. Which one applies
    // depends only on state_.
    bool is_protocol_suffix() const { return is_non_special_pattern_char(token_index_, ":"); }
    // https://urlpattern.spec.whatwg.org/#next-is-authority-slashes
    bool next_is_authority_slashes() const {
        // True for the "//" in "://": the two tokens after the ':' at token_index_ must both be
        // literal '/'.
        return is_non_special_pattern_char(token_index_ + 1, "/") && is_non_special_pattern_char(token_index_ + 2, "/");
    }
    bool is_identity_terminator() const { return is_non_special_pattern_char(token_index_, "@"); }
    bool is_password_prefix() const { return is_non_special_pattern_char(token_index_, ":"); }
    bool is_port_prefix() const { return is_non_special_pattern_char(token_index_, ":"); }
    bool is_pathname_start() const { return is_non_special_pattern_char(token_index_, "/"); }
    bool is_search_prefix() const;
    bool is_hash_prefix() const { return is_non_special_pattern_char(token_index_, "#"); }
    bool is_group_open() const { return tokens_[token_index_].type == TokenType::open; }
    bool is_group_close() const { return tokens_[token_index_].type == TokenType::close; }
    bool is_ipv6_open() const { return is_non_special_pattern_char(token_index_, "["); }
    bool is_ipv6_close() const { return is_non_special_pattern_char(token_index_, "]"); }
    // https://urlpattern.spec.whatwg.org/#make-a-component-string
    std::string make_component_string() const {
        const Token& token = tokens_[token_index_];
        const std::size_t start = safe_token(component_start_).index;
        return std::string(input_.substr(start, token.index - start));
    }
    Result<void> compute_protocol_matches_special_scheme_flag();
    // What ends a hostname or a port: the start of a pathname, search or hash.
    void change_state_at_pathname_search_or_hash() {
        if (is_pathname_start()) {
            change_state(State::pathname, 0);
        } else if (is_search_prefix()) {
            change_state(State::search, 1);
        } else if (is_hash_prefix()) {
            change_state(State::hash, 1);
        }
    }

    // input_ is a view, so the string passed in must outlive the parser; every component is sliced
    // from it.
    std::string_view input_;
    std::vector<Token> tokens_;
    UrlPatternInit result_;
    std::size_t component_start_ = 0;
    std::size_t token_index_ = 0;
    // Added to token_index_ at the end of each loop pass. It is reset to 1 each pass and set to 0
    // by rewind and change_state, which position token_index_ themselves.
    std::size_t token_increment_ = 1;
    // Tokens inside '{...}' are not checked for separators, so "{a:b}" does not end a protocol.
    // Likewise, colons inside '[...]' belong to an IPv6 address, not a port.
    int group_depth_ = 0;
    int hostname_ipv6_bracket_depth_ = 0;
    // Only ever set, never cleared. It decides whether a missing pathname defaults to "/" and
    // whether a protocol without "//" still enters authority.
    bool protocol_matches_special_scheme_ = false;
    State state_ = State::init;
};

// https://urlpattern.spec.whatwg.org/#is-a-search-prefix
bool ConstructorStringParser::is_search_prefix() const {
    // A literal '?' always starts the search. A '?' of another token type is a modifier when it
    // follows a name, regexp, group close or asterisk, so "/:id?" keeps it in the pathname. After
    // anything else, or at the very start, it still begins the search.
    if (is_non_special_pattern_char(token_index_, "?")) return true;
    if (tokens_[token_index_].value != "?") return false;
    if (token_index_ == 0) return true;
    const Token& previous = safe_token(token_index_ - 1);
    return previous.type != TokenType::name && previous.type != TokenType::regexp &&
           previous.type != TokenType::close && previous.type != TokenType::asterisk;
}

// https://urlpattern.spec.whatwg.org/#change-state
void ConstructorStringParser::change_state(State new_state, std::size_t skip) {
    // Stores the text gathered for the state being left, before the defaults below check which
    // fields are set.
    if (auto* field = field_of(state_)) *field = make_component_string();
    if (state_ != State::init && new_state != State::done) {
        const bool before_hostname =
            state_ == State::protocol || state_ == State::authority || state_ == State::username || state_ == State::password;
        const bool before_pathname = before_hostname || state_ == State::hostname || state_ == State::port;
        if (before_hostname &&
            (new_state == State::port || new_state == State::pathname || new_state == State::search || new_state == State::hash) &&
            !result_.hostname) {
            result_.hostname = "";
        }
        if (before_pathname && (new_state == State::search || new_state == State::hash) && !result_.pathname) {
            result_.pathname = protocol_matches_special_scheme_ ? "/" : "";
        }
        if ((before_pathname || state_ == State::pathname) && new_state == State::hash && !result_.search) {
            result_.search = "";
        }
    }
    state_ = new_state;
    // skip counts separator tokens that belong to neither component: 3 for "://" and 1 for '@',
    // ':', '?' or '#'. component_start_ then marks the new component's first token, and the zero
    // increment keeps run from passing it.
    token_index_ += skip;
    component_start_ = token_index_;
    token_increment_ = 0;
}

// https://urlpattern.spec.whatwg.org/#compute-protocol-matches-a-special-scheme-flag
Result<void> ConstructorStringParser::compute_protocol_matches_special_scheme_flag() {
    // The protocol text is compiled as a pattern and tested against the special schemes. A compile
    // failure aborts the whole parse.
    auto protocol = Component::compile(make_component_string(), &canonicalize_protocol, default_options());
    if (!protocol) return std::move(protocol).take_error();
    if (protocol_component_matches_special_scheme(*protocol)) protocol_matches_special_scheme_ = true;
    return {};
}

// https://urlpattern.spec.whatwg.org/#parse-a-constructor-string
Result<UrlPatternInit> ConstructorStringParser::run() {
    // Each pass examines one token. The increment is reset first because rewinds and state changes
    // in the previous pass zeroed it.
    while (token_index_ < tokens_.size()) {
        token_increment_ = 1;
        if (tokens_[token_index_].type == TokenType::end) {
            // Reaching the end in init means no protocol ':' exists, so the input is relative. It
            // is rescanned from the start as a hash ("#h"), a search ("?q") or a pathname ("/p").
            if (state_ == State::init) {
                rewind();
                if (is_hash_prefix()) {
                    change_state(State::hash, 1);
                } else if (is_search_prefix()) {
                    change_state(State::search, 1);
                } else {
                    change_state(State::pathname, 0);
                }
                token_index_ += token_increment_;
                continue;
            }
            if (state_ == State::authority) {
                rewind_and_set_state(State::hostname);
                token_index_ += token_increment_;
                continue;
            }
            change_state(State::done, 0);
            break;
        }
        // Group contents are skipped until the matching close. The close itself falls through to
        // the switch, where as a non-character token it matches no separator.
        if (is_group_open()) {
            ++group_depth_;
            token_index_ += token_increment_;
            continue;
        }
        if (group_depth_ > 0) {
            if (is_group_close()) {
                --group_depth_;
            } else {
                token_index_ += token_increment_;
                continue;
            }
        }
        switch (state_) {
        case State::init:
            // A ':' in init means the text so far is a protocol, so scanning restarts at the first
            // token in the protocol state to capture it.
            if (is_protocol_suffix()) rewind_and_set_state(State::protocol);
            break;
        case State::protocol:
            if (is_protocol_suffix()) {
                if (auto computed = compute_protocol_matches_special_scheme_flag(); !computed) {
                    return std::move(computed).take_error();
                }
                State next_state = State::pathname;
                std::size_t skip = 1;
                if (next_is_authority_slashes()) {
                    next_state = State::authority;
                    skip = 3;
                } else if (protocol_matches_special_scheme_) {
                    next_state = State::authority;
                }
                change_state(next_state, skip);
            }
            break;
        case State::authority:
            // Authority only looks ahead. An '@' proves a username exists, while a '/', '?' or '#'
            // first means there is none. Either way the scan rewinds to the authority's start and
            // reads it again.
            if (is_identity_terminator()) {
                rewind_and_set_state(State::username);
            } else if (is_pathname_start() || is_search_prefix() || is_hash_prefix()) {
                rewind_and_set_state(State::hostname);
            }
            break;
        case State::username:
            if (is_password_prefix()) {
                change_state(State::password, 1);
            } else if (is_identity_terminator()) {
                change_state(State::hostname, 1);
            }
            break;
        case State::password:
            if (is_identity_terminator()) change_state(State::hostname, 1);
            break;
        case State::hostname:
            // For "[::1]:8080", the colons inside the brackets start no port; the one after ']'
            // does.
            if (is_ipv6_open()) {
                ++hostname_ipv6_bracket_depth_;
            } else if (is_ipv6_close()) {
                --hostname_ipv6_bracket_depth_;
            } else if (is_port_prefix() && hostname_ipv6_bracket_depth_ == 0) {
                change_state(State::port, 1);
            } else {
                change_state_at_pathname_search_or_hash();
            }
            break;
        case State::port:
            change_state_at_pathname_search_or_hash();
            break;
        case State::pathname:
            if (is_search_prefix()) {
                change_state(State::search, 1);
            } else if (is_hash_prefix()) {
                change_state(State::hash, 1);
            }
            break;
        case State::search:
            if (is_hash_prefix()) change_state(State::hash, 1);
            break;
        case State::hash:
        case State::done:
            break;
        }
        token_index_ += token_increment_;
    }
    if (result_.hostname && !result_.port) result_.port = "";
    return std::move(result_);
}

}  // namespace
}  // namespace url_pattern

// https://urlpattern.spec.whatwg.org/#parse-a-constructor-string
Result<UrlPatternInit> UrlPattern::parse_constructor_string(std::string_view input) {
    // Lenient mode yields invalid_character tokens where strict pattern syntax would fail, and the
    // separator checks accept those tokens.
    auto tokens = url_pattern::tokenize(input, url_pattern::TokenizePolicy::lenient);
    if (!tokens) return std::move(tokens).take_error();
    return url_pattern::ConstructorStringParser(input, std::move(*tokens)).run();
}

}  // namespace qv

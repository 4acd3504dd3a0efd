#include "shell/plugins/single_instance_message.h"

#include <unistd.h>

#include <cerrno>

#include "base/unicode/unicode.h"

namespace qv::shell::single_instance {

using namespace std::string_view_literals;

namespace {

bool is_valid_utf8(std::string_view text) { return unicode::lossy_utf8(text) == text; }

}  // namespace

std::string handover_message(std::string_view cwd, const std::vector<std::string>& args) {
    std::string message(cwd);
    message += "\0\0"sv;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (i > 0) message += '\0';
        message += args[i];
    }
    return message;
}

std::optional<Handover> read_handover_message(std::string_view message) {
    if (!is_valid_utf8(message)) return std::nullopt;
    Handover handover;
    std::string_view arg_text;
    if (const auto separator = message.find("\0\0"sv); separator != std::string_view::npos) {
        handover.cwd = std::string(message.substr(0, separator));
        arg_text = message.substr(separator + 2);
    }
    std::size_t start = 0;
    while (true) {
        const auto end = arg_text.find('\0', start);
        if (end == std::string_view::npos) {
            handover.args.emplace_back(arg_text.substr(start));
            break;
        }
        handover.args.emplace_back(arg_text.substr(start, end - start));
        start = end + 1;
    }
    return handover;
}

std::string current_dir_text() {
    std::string buffer(256, '\0');
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE) return {};
        buffer.resize(buffer.size() * 2);
    }
    buffer.resize(buffer.find('\0'));
    return is_valid_utf8(buffer) ? buffer : std::string{};
}

}  // namespace qv::shell::single_instance

/*
 * Builds and parses the NUL-separated handover message and reads the working directory, dropping
 * each piece that is not valid UTF-8.
 */
#include "shell/plugins/single_instance_message.h"

#include <filesystem>
#include <system_error>

#include "base/text/split.h"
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
        // Separators go only between arguments: cwd "/h" with args {"a","b"} gives "/h\0\0a\0b".
        if (i > 0) message += '\0';
        message += args[i];
    }
    return message;
}

Handover read_handover_message(std::string_view message) {
    Handover handover;
    std::string_view arg_text;
    // Takes the first NUL pair. With cwd "/h" and args {"","x"}, the message "/h\0\0\0x" still
    // yields cwd "/h", and the rest "\0x" splits into "" and "x".
    if (const auto separator = message.find("\0\0"sv); separator != std::string_view::npos) {
        const std::string_view cwd = message.substr(0, separator);
        if (is_valid_utf8(cwd)) handover.cwd = std::string(cwd);
        arg_text = message.substr(separator + 2);
    }
    for (std::string_view arg : text::split(arg_text, '\0')) {
        if (is_valid_utf8(arg)) handover.args.emplace_back(arg);
    }
    return handover;
}

std::string current_dir_text() {
    std::error_code error;
    const std::filesystem::path cwd = std::filesystem::current_path(error);
    // A failure gives empty text rather than an error, so the launch still hands over its
    // arguments.
    if (error) return {};
    std::string text = cwd.string();
    return is_valid_utf8(text) ? text : std::string{};
}

}  // namespace qv::shell::single_instance

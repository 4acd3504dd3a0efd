// Bytes a second launch sends over the single-instance socket, through the
// reader of the hand-over message. Beyond "no crash": what it reads is valid
// UTF-8 with no NUL inside an argument, and the message made from what it
// read reads back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/unicode/unicode.h"
#include "shell/plugins/single_instance_message.h"

namespace {

bool is_valid_utf8(std::string_view text) { return qv::unicode::lossy_utf8(text) == text; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace single_instance = qv::shell::single_instance;
    const std::string_view message(reinterpret_cast<const char*>(data), size);
    const single_instance::Handover handover = single_instance::read_handover_message(message);
    if (!is_valid_utf8(handover.cwd) || handover.cwd.size() > size) std::abort();
    for (const auto& arg : handover.args) {
        if (!is_valid_utf8(arg) || arg.find('\0') != std::string_view::npos) std::abort();
    }
    // With no argument left the message is ambiguous (no argument or one empty one).
    if (!handover.args.empty()) {
        const auto again =
            single_instance::read_handover_message(single_instance::handover_message(handover.cwd, handover.args));
        if (again.cwd != handover.cwd || again.args != handover.args) std::abort();
    }
    return 0;
}

#pragma once
// What a second launch hands to the running instance: its working directory
// and its arguments, in one message over one connection.

#include <string>
#include <string_view>
#include <vector>

namespace qv::shell::single_instance {

struct Handover {
    std::string cwd;
    std::vector<std::string> args;
};

// The working directory, two NUL bytes, then the arguments joined by NUL bytes.
std::string handover_message(std::string_view cwd, const std::vector<std::string>& args);

// Splits a received message: the working directory before the first two NUL
// bytes (none: both parts empty), then the arguments at every NUL, empty
// pieces kept. A working directory that is not valid UTF-8 reads as empty and
// an argument that is not is left out: the rest of the launch still counts.
Handover read_handover_message(std::string_view message);

// This process's working directory; empty when it cannot be found or is not
// valid UTF-8.
std::string current_dir_text();

}  // namespace qv::shell::single_instance

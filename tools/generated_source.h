#pragma once
// What the build-time generators share: reading their inputs, writing a C++
// source of constant data, and ending with a message on any failure (the
// build then stops at the step that failed).

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace qv::tools {

using Bytes = std::vector<std::uint8_t>;

// Prints "<tool>: <message>" and ends the process with status 1.
[[noreturn]] void die(std::string_view tool, const std::string& message);

Bytes read_file(std::string_view tool, const std::filesystem::path& path);

// `constexpr std::uint8_t name[] = {...};`
void emit_byte_array(std::ostream& out, std::string_view name, const Bytes& bytes);
// `constexpr char name[] = {..., 0};`: the text and a terminating NUL.
void emit_char_array(std::ostream& out, std::string_view name, const std::string& text);

// Writes `text` beside `path` first and renames it into place, so a failed
// run never leaves half a source for the next build to compile.
void write_atomically(std::string_view tool, const std::filesystem::path& path, const std::string& text);

}  // namespace qv::tools

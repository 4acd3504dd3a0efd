/*
 * Helpers for the build-time generators: read an input whole, print its bytes as C++ array
 * initializers, and replace an output file through a temporary sibling; any failure goes through
 * die, which exits with status 1.
 */
#include "tools/generated_source.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace qv::tools {

void die(std::string_view tool, const std::string& message) {
    // The %.*s precision is needed because a string_view need not end in NUL.
    std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(tool.size()), tool.data(), message.c_str());
    std::exit(1);
}

Bytes read_file(std::string_view tool, const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) die(tool, "cannot read " + path.string());
    std::ostringstream text;
    text << in.rdbuf();
    const std::string bytes = text.str();
    return Bytes(bytes.begin(), bytes.end());
}

void emit_byte_array(std::ostream& out, std::string_view name, const Bytes& bytes) {
    out << "constexpr std::uint8_t " << name << "[] = {";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Twenty values per line, and index 0 also starts a new line, so 45 bytes print as lines
        // of 20, 20 and 5.
        out << (i % 20 == 0 ? "\n    " : " ") << static_cast<unsigned>(bytes[i]) << ",";
    }
    out << "\n};\n";
}

void emit_char_array(std::ostream& out, std::string_view name, const std::string& text) {
    out << "constexpr char " << name << "[] = {";
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Casting through unsigned char first prints bytes above 127 as 128–255 rather than
        // sign-extended values.
        out << (i % 20 == 0 ? "\n    " : " ") << static_cast<unsigned>(static_cast<unsigned char>(text[i])) << ",";
    }
    out << "\n    0,\n};\n";
}

void write_atomically(std::string_view tool, const std::filesystem::path& path, const std::string& text) {
    const std::filesystem::path temporary = path.string() + ".tmp";
    {
        // The inner scope closes the stream before the rename below.
        std::ofstream file(temporary, std::ios::binary);
        file << text;
        if (!file) die(tool, "cannot write " + temporary.string());
    }
    std::error_code error;
    std::filesystem::rename(temporary, path, error);
    if (error) die(tool, "cannot rename " + temporary.string() + ": " + error.message());
}

}  // namespace qv::tools

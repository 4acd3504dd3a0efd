// Build-time generator of the program's embedded data: every file of the
// offline folder as one Brotli stream in a perfect-hash table, the default
// window icon as straight RGBA pixels, and the page scripts as text. Writes
// one C++ source of constant data; the program reads nothing from disk.
//
//   embed_assets --output FILE --offline-dir DIR --window-icon PNG
//                --global-script JS... --opener-script JS --notification-script JS

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <brotli/encode.h>
#include <png.h>

#include "base/perfect_hash/perfect_hash.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Options {
    fs::path output;
    fs::path offline_dir;
    fs::path window_icon;
    std::vector<fs::path> global_scripts;
    fs::path opener_script;
    fs::path notification_script;
};

struct Asset {
    std::string path;  // "/" + name relative to the offline folder
    Bytes compressed;
};

constexpr std::uint32_t window_icon_size = 32;

[[noreturn]] void die(const std::string& message) {
    std::fprintf(stderr, "embed_assets: %s\n", message.c_str());
    std::exit(1);
}

std::optional<Options> parse_options(int argc, char** argv) {
    Options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string_view flag = argv[i];
        const fs::path value = argv[i + 1];
        if (flag == "--output") o.output = value;
        else if (flag == "--offline-dir") o.offline_dir = value;
        else if (flag == "--window-icon") o.window_icon = value;
        else if (flag == "--global-script") o.global_scripts.push_back(value);
        else if (flag == "--opener-script") o.opener_script = value;
        else if (flag == "--notification-script") o.notification_script = value;
        else return std::nullopt;
    }
    if (argc % 2 == 0 || o.output.empty() || o.offline_dir.empty() || o.window_icon.empty() ||
        o.global_scripts.size() != 6 || o.opener_script.empty() || o.notification_script.empty()) {
        return std::nullopt;
    }
    return o;
}

Bytes read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) die("cannot read " + path.string());
    std::ostringstream text;
    text << in.rdbuf();
    const std::string bytes = text.str();
    return Bytes(bytes.begin(), bytes.end());
}

// One complete Brotli stream, best quality, a window of 2^22 bytes.
Bytes compress_brotli(const Bytes& input) {
    Bytes out(BrotliEncoderMaxCompressedSize(input.size()));
    std::size_t size = out.size();
    if (out.empty() || !BrotliEncoderCompress(BROTLI_MAX_QUALITY, 22, BROTLI_MODE_GENERIC, input.size(),
                                              input.data(), &size, out.data())) {
        die("brotli compression failed");
    }
    out.resize(size);
    return out;
}

// The offline folder's files, in byte order of their keys.
std::vector<Asset> collect_offline_files(const fs::path& dir) {
    std::vector<Asset> assets;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir)) {
        if (!entry.is_regular_file()) continue;
        const std::string key = "/" + entry.path().lexically_relative(dir).generic_string();
        assets.push_back({key, compress_brotli(read_file(entry.path()))});
    }
    std::sort(assets.begin(), assets.end(), [](const Asset& a, const Asset& b) { return a.path < b.path; });
    return assets;
}

// Straight (not premultiplied) 8-bit RGBA, top row first.
Bytes decode_png_rgba(const fs::path& path, std::uint32_t expected_size) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) die(path.string() + ": " + image.message);
    if (image.width != expected_size || image.height != expected_size) {
        png_image_free(&image);
        die(path.string() + " is not " + std::to_string(expected_size) + " pixels square");
    }
    image.format = PNG_FORMAT_RGBA;
    Bytes pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
        die(path.string() + ": " + image.message);
    }
    return pixels;
}

std::string read_ascii_script(const fs::path& path) {
    const Bytes bytes = read_file(path);
    for (std::uint8_t b : bytes) {
        if (b >= 0x80 || (b < 0x20 && b != '\n' && b != '\t' && b != '\r')) {
            die(path.string() + " is not plain ASCII");
        }
    }
    return std::string(bytes.begin(), bytes.end());
}

void emit_byte_array(std::ostream& out, std::string_view name, const Bytes& bytes) {
    out << "constexpr std::uint8_t " << name << "[] = {";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        out << (i % 20 == 0 ? "\n    " : " ") << static_cast<unsigned>(bytes[i]) << ",";
    }
    out << "\n};\n";
}

void emit_char_array(std::ostream& out, std::string_view name, const std::string& text) {
    out << "constexpr char " << name << "[] = {";
    for (std::size_t i = 0; i < text.size(); ++i) {
        out << (i % 20 == 0 ? "\n    " : " ") << static_cast<unsigned>(static_cast<unsigned char>(text[i])) << ",";
    }
    out << "\n    0,\n};\n";
}

std::string c_string_literal(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

void emit_asset_table(std::ostream& out, const std::vector<Asset>& assets) {
    std::vector<std::string_view> keys;
    for (const Asset& a : assets) keys.push_back(a.path);
    const std::optional<qv::PerfectHashLayout> layout = qv::layout_perfect_hash(keys);
    if (!layout) die("no perfect-hash layout for the offline files");

    out << "namespace qv::config {\nnamespace {\n\n";
    for (std::size_t i = 0; i < assets.size(); ++i) emit_byte_array(out, "asset_" + std::to_string(i), assets[i].compressed);
    out << "\nconstexpr std::uint64_t table_seed = " << layout->seed << "ULL;\n";
    if (assets.empty()) {
        // An empty folder: no displacements and no entries (C++ has no empty arrays).
        out << "constexpr std::span<const Displacement> file_displacements;\n"
               "constexpr std::span<const AssetEntry> file_entries;\n";
    } else {
        out << "constexpr Displacement file_displacements[] = {";
        for (const qv::Displacement& d : layout->displacements) out << "\n    {" << d.d1 << "u, " << d.d2 << "u},";
        out << "\n};\n";
        out << "constexpr AssetEntry file_entries[] = {  // slot order";
        for (std::size_t index : layout->key_of_slot) {
            out << "\n    {" << c_string_literal(assets[index].path) << ", asset_" << index << "},";
        }
        out << "\n};\n";
    }
    out << "\n}  // namespace\n\n";
    out << "const AssetTable& program_asset_table() {\n"
           "    static const AssetTable table(AssetFiles{table_seed, file_displacements, file_entries}, {},\n"
           "                                  PageCspMap{table_seed, {}, {}});\n"
           "    return table;\n}\n\n"
           "std::unique_ptr<const shell::EmbeddedAssets> make_program_asset_table() {\n"
           "    return std::make_unique<AssetTable>(program_asset_table());\n}\n\n";
}

void emit_window_icon(std::ostream& out, const Bytes& rgba) {
    out << "namespace {\n";
    emit_byte_array(out, "window_icon_rgba", rgba);
    out << "}  // namespace\n\n"
           "shell::WindowIcon program_window_icon() {\n"
           "    return shell::WindowIcon{" << window_icon_size << ", " << window_icon_size
        << ", window_icon_rgba};\n}\n\n}  // namespace qv::config\n\n";
}

void emit_page_scripts(std::ostream& out, const Options& o) {
    out << "namespace qv::shell {\nnamespace {\n\n";
    for (std::size_t i = 0; i < o.global_scripts.size(); ++i) {
        out << "// " << o.global_scripts[i].filename().string() << "\n";
        emit_char_array(out, "global_script_" + std::to_string(i), read_ascii_script(o.global_scripts[i]));
    }
    out << "// " << o.opener_script.filename().string() << "\n";
    emit_char_array(out, "opener_script", read_ascii_script(o.opener_script));
    out << "// " << o.notification_script.filename().string() << "\n";
    emit_char_array(out, "notification_script", read_ascii_script(o.notification_script));
    out << "\nstd::string_view text_of(const char* text, std::size_t size_with_nul) {\n"
           "    return {text, size_with_nul - 1};\n}\n\n}  // namespace\n\n";
    out << "GlobalApiScripts global_api_scripts() {\n    return GlobalApiScripts{{";
    for (std::size_t i = 0; i < o.global_scripts.size(); ++i) {
        const std::string name = "global_script_" + std::to_string(i);
        out << "\n        text_of(" << name << ", sizeof " << name << "),";
    }
    out << "\n    }};\n}\n\n"
           "std::string_view opener_page_script() { return text_of(opener_script, sizeof opener_script); }\n\n"
           "std::string_view notification_page_script() {\n"
           "    return text_of(notification_script, sizeof notification_script);\n}\n\n"
           "}  // namespace qv::shell\n";
}

}  // namespace

int main(int argc, char** argv) {
    const std::optional<Options> options = parse_options(argc, argv);
    if (!options) {
        die("usage: embed_assets --output FILE --offline-dir DIR --window-icon PNG "
            "--global-script JS (six, in order) --opener-script JS --notification-script JS");
    }
    const std::vector<Asset> assets = collect_offline_files(options->offline_dir);
    const Bytes icon = decode_png_rgba(options->window_icon, window_icon_size);

    std::ostringstream out;
    out << "// Generated by tools/embed_assets from offline/, config/icons/32x32.png and the\n"
           "// page scripts. Do not edit.\n\n"
           "#include <cstdint>\n#include <memory>\n#include <span>\n#include <string_view>\n\n"
           "#include \"config/embedded/embedded.h\"\n#include \"shell/scripts/page_scripts.h\"\n\n";
    emit_asset_table(out, assets);
    emit_window_icon(out, icon);
    emit_page_scripts(out, *options);

    const fs::path temporary = options->output.string() + ".tmp";
    {
        std::ofstream file(temporary, std::ios::binary);
        file << out.str();
        if (!file) die("cannot write " + temporary.string());
    }
    fs::rename(temporary, options->output);
    return 0;
}

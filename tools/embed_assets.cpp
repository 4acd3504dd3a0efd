// Build-time generator of the program's embedded data: every file of the
// offline folder as one Brotli stream in a perfect-hash table, and the default
// window icon as straight RGBA pixels. Writes one C++ source of constant data
// that defines the functions of config/embedded/embedded.h; the program reads
// nothing from disk.
//
//   embed_assets --output FILE --offline-dir DIR --window-icon PNG

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <brotli/encode.h>
#include <png.h>

#include "base/perfect_hash/perfect_hash.h"
#include "tools/generated_source.h"

namespace fs = std::filesystem;

namespace {

using qv::tools::Bytes;

constexpr std::string_view tool = "embed_assets";

struct Options {
    fs::path output;
    fs::path offline_dir;
    fs::path window_icon;
};

struct Asset {
    std::string path;  // "/" + name relative to the offline folder
    Bytes compressed;
};

constexpr std::uint32_t window_icon_size = 32;

[[noreturn]] void die(const std::string& message) { qv::tools::die(tool, message); }

std::optional<Options> parse_options(int argc, char** argv) {
    Options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string_view flag = argv[i];
        const fs::path value = argv[i + 1];
        if (flag == "--output") o.output = value;
        else if (flag == "--offline-dir") o.offline_dir = value;
        else if (flag == "--window-icon") o.window_icon = value;
        else return std::nullopt;
    }
    if (argc % 2 == 0 || o.output.empty() || o.offline_dir.empty() || o.window_icon.empty()) return std::nullopt;
    return o;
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
        assets.push_back({key, compress_brotli(qv::tools::read_file(tool, entry.path()))});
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
    for (std::size_t i = 0; i < assets.size(); ++i) qv::tools::emit_byte_array(out, "asset_" + std::to_string(i), assets[i].compressed);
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
    qv::tools::emit_byte_array(out, "window_icon_rgba", rgba);
    out << "}  // namespace\n\n"
           "shell::WindowIcon program_window_icon() {\n"
           "    return shell::WindowIcon{" << window_icon_size << ", " << window_icon_size
        << ", window_icon_rgba};\n}\n\n}  // namespace qv::config\n\n";
}

}  // namespace

int main(int argc, char** argv) {
    const std::optional<Options> options = parse_options(argc, argv);
    if (!options) die("usage: embed_assets --output FILE --offline-dir DIR --window-icon PNG");
    const std::vector<Asset> assets = collect_offline_files(options->offline_dir);
    const Bytes icon = decode_png_rgba(options->window_icon, window_icon_size);

    std::ostringstream out;
    out << "// Generated by tools/embed_assets from offline/ and config/icons/32x32.png. Do not edit.\n\n"
           "#include <cstdint>\n#include <memory>\n#include <span>\n\n"
           "#include \"config/embedded/embedded.h\"\n\n";
    emit_asset_table(out, assets);
    emit_window_icon(out, icon);
    qv::tools::write_atomically(tool, options->output, out.str());
    return 0;
}

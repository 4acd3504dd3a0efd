#include "config/embedded/asset_table.h"

#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include "config/embedded/embedded.h"
#include "shell/scripts/page_scripts.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes source_file(const std::string& relative) {
    std::ifstream in(std::string(QV_SOURCE_DIR) + "/" + relative, std::ios::binary);
    EXPECT_TRUE(in.good()) << relative;
    std::ostringstream text;
    text << in.rdbuf();
    const std::string bytes = text.str();
    return Bytes(bytes.begin(), bytes.end());
}

std::uint32_t big_endian32(const Bytes& b, std::size_t at) {
    return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 | b[at + 3];
}

Bytes compress(const Bytes& input) {
    Bytes out(BrotliEncoderMaxCompressedSize(input.size()));
    std::size_t size = out.size();
    EXPECT_TRUE(BrotliEncoderCompress(5, 22, BROTLI_MODE_GENERIC, input.size(), input.data(), &size, out.data()));
    out.resize(size);
    return out;
}

const qv::config::AssetTable& table() { return qv::config::program_asset_table(); }

TEST(AssetTable, DecodesEachFileToItsSourceBytes) {
    const auto page = table().get("/index.html");
    ASSERT_TRUE(page.has_value());
    EXPECT_EQ(*page, source_file("offline/index.html"));
    EXPECT_EQ(std::string(page->begin(), page->begin() + 15), "<!doctype html>");

    const auto icon = table().get("/icon.png");
    ASSERT_TRUE(icon.has_value());
    EXPECT_EQ(*icon, source_file("offline/icon.png"));
    ASSERT_GE(icon->size(), 24u);
    EXPECT_EQ(big_endian32(*icon, 16), 192u) << "width";
    EXPECT_EQ(big_endian32(*icon, 20), 192u) << "height";
}

// The data of the first chunk of `type` in a PNG; empty when there is none.
Bytes png_chunk(const Bytes& png, std::string_view type) {
    for (std::size_t at = 8; at + 12 <= png.size();) {
        const std::size_t length = big_endian32(png, at);
        if (at + 12 + length > png.size()) break;
        if (std::string_view(reinterpret_cast<const char*>(&png[at + 4]), 4) == type)
            return Bytes(png.begin() + static_cast<long>(at + 8), png.begin() + static_cast<long>(at + 8 + length));
        at += 12 + length;
    }
    return {};
}

// The served image and the application icons are 8-bit RGBA, not
// interlaced, with a physical size of 11,811 pixels per metre both ways.
TEST(AssetTable, ImagesAreStraightRgbaWithTheirPhysicalSize) {
    struct Image {
        std::string name;
        Bytes bytes;
        std::uint32_t side;
    };
    const Image images[] = {
        {"served /icon.png", table().get("/icon.png").value_or(Bytes{}), 192},
        {"icons/32x32.png", source_file("config/icons/32x32.png"), 32},
        {"icons/128x128.png", source_file("config/icons/128x128.png"), 128},
        {"icons/128x128@2x.png", source_file("config/icons/128x128@2x.png"), 256},
    };
    for (const Image& image : images) {
        SCOPED_TRACE(image.name);
        const Bytes header = png_chunk(image.bytes, "IHDR");
        ASSERT_EQ(header.size(), 13u);
        EXPECT_EQ(big_endian32(header, 0), image.side) << "width";
        EXPECT_EQ(big_endian32(header, 4), image.side) << "height";
        EXPECT_EQ(header[8], 8) << "bit depth";
        EXPECT_EQ(header[9], 6) << "colour type: RGBA";
        EXPECT_EQ(header[12], 0) << "interlace";
        const Bytes physical = png_chunk(image.bytes, "pHYs");
        ASSERT_EQ(physical.size(), 9u) << "no physical size";
        EXPECT_EQ(big_endian32(physical, 0), 11811u) << "pixels per unit, x";
        EXPECT_EQ(big_endian32(physical, 4), 11811u) << "pixels per unit, y";
        EXPECT_EQ(physical[8], 1) << "unit: the metre";
    }
}

TEST(AssetTable, EveryKeyHasASlotOfItsOwn) {
    const auto& files = table().files();
    ASSERT_EQ(files.entries.size(), 2u);
    EXPECT_EQ(files.displacements.size(), 1u);
    for (std::size_t slot = 0; slot < files.entries.size(); ++slot) {
        EXPECT_EQ(files.slot_of(files.entries[slot].path), slot) << files.entries[slot].path;
    }
}

TEST(AssetTable, KeysAreComparedByteForByte) {
    using namespace std::string_view_literals;
    for (std::string_view absent : {"index.html"sv, "/Index.html"sv, "/INDEX.HTML"sv, "/index.htm"sv, "/index.html/"sv,
                                    "/icon.PNG"sv, ""sv, "/"sv, "/icon.png\0"sv}) {
        EXPECT_FALSE(table().get(absent).has_value()) << absent;
    }
}

// A key of the same length as "/index.html" that leads to that key's slot,
// found by search: it still differs, so it is absent.
TEST(AssetTable, KeyInAnOccupiedSlotIsAbsentWhenItsBytesDiffer) {
    const auto& files = table().files();
    const std::size_t slot = *files.slot_of("/index.html");
    std::string twin;
    for (int i = 0; i < 10000 && twin.empty(); ++i) {
        std::string candidate = "/index." + std::to_string(1000 + i);
        candidate.resize(std::string_view("/index.html").size(), 'x');
        if (files.slot_of(candidate) == slot) twin = candidate;
    }
    ASSERT_FALSE(twin.empty());
    EXPECT_FALSE(table().get(twin).has_value()) << twin;
}

TEST(AssetTable, EveryGetDecodesIntoAFreshBuffer) {
    auto first = table().get("/icon.png");
    auto second = table().get("/icon.png");
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->data(), second->data());
    EXPECT_EQ(*first, *second);
    (*first)[0] ^= 0xff;
    EXPECT_EQ(*table().get("/icon.png"), *second) << "a caller's changes stay in its own buffer";
}

TEST(AssetTable, IterateYieldsEveryEntryInSlotOrderStillCompressed) {
    const auto all = table().iterate();
    const auto& entries = table().files().entries;
    ASSERT_EQ(all.size(), entries.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i].first, entries[i].path);
        EXPECT_EQ(all[i].second.data(), entries[i].compressed_bytes.data()) << "by reference, not copied";
        EXPECT_EQ(all[i].second.size(), entries[i].compressed_bytes.size());
        const Bytes decoded = *table().get(all[i].first);
        EXPECT_LT(all[i].second.size(), decoded.size()) << all[i].first;
        EXPECT_EQ(qv::config::decode_brotli_stream(all[i].second), decoded);
    }
}

TEST(AssetTable, HasNoContentSecurityHashes) {
    for (std::string_view key : {"/index.html", "/icon.png", "/elsewhere", ""}) {
        EXPECT_TRUE(table().csp_hashes(key).empty()) << key;
    }
}

TEST(AssetTable, OwnedCopyServesTheSameData) {
    const auto owned = qv::config::make_program_asset_table();
    EXPECT_EQ(owned->get("/index.html"), table().get("/index.html"));
}

// A table of streams made here, some of them broken on purpose.
class DamagedStreams : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string text = "<!doctype html><p>" + std::string(3000, 'q') + "</p>";
        plain = Bytes(text.begin(), text.end());
        good = compress(plain);
        truncated = Bytes(good.begin(), good.end() - 3);
        flipped = good;
        flipped[flipped.size() / 2] ^= 0x5a;
        trailing = good;
        trailing.push_back(0);
        not_brotli = {'h', 'e', 'l', 'l', 'o'};

        const std::vector<std::pair<std::string_view, const Bytes*>> files{
            {"/good", &good},         {"/truncated", &truncated}, {"/flipped", &flipped},
            {"/trailing", &trailing}, {"/empty", &empty},         {"/not-brotli", &not_brotli}};
        std::vector<std::string_view> keys;
        for (const auto& f : files) keys.push_back(f.first);
        layout = *qv::layout_perfect_hash(keys);
        for (std::size_t index : layout.key_of_slot) entries.push_back({files[index].first, *files[index].second});
    }

    qv::config::AssetTable make_table() const {
        return qv::config::AssetTable(qv::config::AssetFiles{layout.seed, layout.displacements, entries}, {},
                                      qv::config::PageCspMap{layout.seed, {}, {}});
    }

    Bytes plain, good, truncated, flipped, trailing, empty, not_brotli;
    qv::PerfectHashLayout layout;
    std::vector<qv::config::AssetEntry> entries;
};

TEST_F(DamagedStreams, DamagedStreamIsAbsentLikeAMissingKey) {
    const auto t = make_table();
    ASSERT_TRUE(t.get("/good").has_value());
    EXPECT_EQ(*t.get("/good"), plain);
    for (std::string_view key : {"/truncated", "/flipped", "/trailing", "/empty", "/not-brotli"}) {
        EXPECT_FALSE(t.get(key).has_value()) << key;
    }
}

TEST(WindowIcon, IsThirtyTwoSquareStraightRgbaTopRowFirst) {
    const auto icon = qv::config::program_window_icon();
    EXPECT_EQ(icon.width, 32u);
    EXPECT_EQ(icon.height, 32u);
    ASSERT_EQ(icon.rgba.size(), 4096u);
    auto pixel = [&](int x, int y) { return icon.rgba.subspan(static_cast<std::size_t>((y * 32 + x) * 4), 4); };

    EXPECT_EQ(pixel(0, 0)[3], 0) << "transparent corner";
    EXPECT_EQ(pixel(31, 31)[3], 0) << "transparent corner";
    // The tile's colour runs from a lighter coral at the top to a deeper one
    // at the bottom: a flipped image would have it the other way round.
    EXPECT_GT(pixel(16, 3)[1], pixel(16, 28)[1] + 15);
    // Straight alpha: the tile's soft edge keeps its full coral red.
    int edge_pixels = 0;
    for (std::size_t i = 0; i < icon.rgba.size(); i += 4) {
        const std::uint8_t alpha = icon.rgba[i + 3];
        if (alpha > 0 && alpha < 200) {
            ++edge_pixels;
            EXPECT_GT(icon.rgba[i], 220) << "pixel " << i / 4 << " alpha " << int(alpha);
        }
    }
    EXPECT_GT(edge_pixels, 0);
}

TEST(PageScripts, GlobalApiScriptsAreTheSixFilesInOrder) {
    const auto scripts = qv::shell::global_api_scripts().scripts;
    const char* names[] = {"core", "deep_link", "notification", "opener", "process", "updater"};
    ASSERT_EQ(scripts.size(), std::size(names));
    for (std::size_t i = 0; i < scripts.size(); ++i) {
        const Bytes file = source_file(std::string("shell/scripts/") + names[i] + ".js");
        EXPECT_EQ(scripts[i], std::string_view(reinterpret_cast<const char*>(file.data()), file.size())) << names[i];
    }
    const Bytes opener = source_file("shell/scripts/opener_link_clicks.js");
    EXPECT_EQ(qv::shell::opener_page_script(), std::string_view(reinterpret_cast<const char*>(opener.data()), opener.size()));
    const Bytes notification = source_file("shell/scripts/notification_window_api.js");
    EXPECT_EQ(qv::shell::notification_page_script(),
              std::string_view(reinterpret_cast<const char*>(notification.data()), notification.size()));
}

}  // namespace

/*
 * Pins down serve_asset: how a request path is decoded and normalised, which keys it tries in the
 * asset table and in what order, and the fallback to /index.html. It also covers the error that
 * names the decoded path and how the content type is chosen. RecordingAssets logs every key it is
 * asked for, so the lookup order itself can be compared. One test runs the program's own table to
 * show that each path is answered with either the page or the icon.
 */
#include "shell/asset_serving.h"

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/embedded/embedded.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

// A table of plain files that records every key it is asked for.
class RecordingAssets final : public qv::shell::EmbeddedAssets {
public:
    explicit RecordingAssets(std::map<std::string, Bytes> files) : files_(std::move(files)) {}
    void setup() const override {}
    std::optional<Bytes> get(std::string_view key) const override {
        asked.emplace_back(key);
        auto it = files_.find(std::string(key));
        if (it == files_.end()) return std::nullopt;
        return it->second;
    }
    std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> iterate() const override { return {}; }
    std::vector<qv::shell::CspHash> csp_hashes(std::string_view) const override { return {}; }

    // Mutable because get is const yet must append each requested key in call order.
    mutable std::vector<std::string> asked;

private:
    std::map<std::string, Bytes> files_;
};

struct ProgramCase {
    std::string_view path;
    std::string_view served_file;  // offline/ file the answer must equal
    std::string_view content_type;
};

TEST(ServeAsset, ProgramTableAnswersEveryPathWithThePageOrTheIcon) {
    // Empty and root paths mean index.html. A trailing slash or a doubled leading slash is
    // dropped, and percent escapes are decoded, so /%69con.png finds icon.png. /Icon.png misses
    // because keys are case-sensitive and falls back to the page, as /workorders/17 does.
    const ProgramCase cases[] = {
        {"", "index.html", "text/html"},
        {"/", "index.html", "text/html"},
        {"/index.html", "index.html", "text/html"},
        {"/index", "index.html", "text/html"},
        {"/index/", "index.html", "text/html"},
        {"/workorders/17", "index.html", "text/html"},
        {"/icon.png", "icon.png", "image/png"},
        {"/icon.png/", "icon.png", "image/png"},
        {"//icon.png", "icon.png", "image/png"},
        {"/%69con.png", "icon.png", "image/png"},
        {"/Icon.png", "index.html", "text/html"},
    };
    const auto& table = qv::config::program_asset_table();
    for (const ProgramCase& c : cases) {
        const auto served = qv::shell::serve_asset(table, c.path);
        ASSERT_TRUE(served.has_value()) << c.path;
        // The answer must be byte-identical to the table's own file.
        EXPECT_EQ(served->bytes, *table.get("/" + std::string(c.served_file))) << c.path;
        EXPECT_EQ(served->content_type, c.content_type) << c.path;
    }
}

struct OrderCase {
    std::string_view path;
    std::vector<std::string> keys_tried;
    std::string error;
};

TEST(ServeAsset, TriesTheLookupsInOrderAndNamesTheDecodedPathWhenNoneIsPresent) {
    // Each path is tried as is, then with .html, then with /index.html, and finally /index.html:
    // /docs/a asks /docs/a, /docs/a.html, /docs/a/index.html, /index.html. The error names the
    // decoded path without one leading slash, %2F becomes a slash inside the name, and the empty
    // path tries /index.html both first and last.
    const OrderCase cases[] = {
        {"", {"/index.html", "/index.html.html", "/index.html/index.html", "/index.html"},
         "asset not found: index.html"},
        {"/docs/a", {"/docs/a", "/docs/a.html", "/docs/a/index.html", "/index.html"}, "asset not found: docs/a"},
        {"/docs/a//", {"/docs/a/", "/docs/a/.html", "/docs/a//index.html", "/index.html"},
         "asset not found: docs/a/"},
        {"//x", {"/x", "/x.html", "/x/index.html", "/index.html"}, "asset not found: /x"},
        {"/a%20b%2Fc", {"/a b/c", "/a b/c.html", "/a b/c/index.html", "/index.html"}, "asset not found: a b/c"},
        {"/caf%C3%A9", {"/caf\xC3\xA9", "/caf\xC3\xA9.html", "/caf\xC3\xA9/index.html", "/index.html"},
         "asset not found: caf\xC3\xA9"},
        {"/%FFx", {"/\xEF\xBF\xBDx", "/\xEF\xBF\xBDx.html", "/\xEF\xBF\xBDx/index.html", "/index.html"},
         "asset not found: \xEF\xBF\xBDx"},
    };
    // A fresh empty table per case keeps each recorded lookup list separate.
    for (const OrderCase& c : cases) {
        const RecordingAssets empty({});
        const auto served = qv::shell::serve_asset(empty, c.path);
        ASSERT_FALSE(served.has_value()) << c.path;
        EXPECT_EQ(served.error(), c.error) << c.path;
        EXPECT_EQ(empty.asked, c.keys_tried) << c.path;
    }
}

TEST(ServeAsset, FirstPresentLookupWins) {
    const RecordingAssets assets({{"/guide.html", bytes_of("<!doctype html>guide")},
                                  {"/guide/index.html", bytes_of("<!doctype html>folder")},
                                  {"/index.html", bytes_of("<!doctype html>offline")}});
    const auto served = qv::shell::serve_asset(assets, "/guide");
    ASSERT_TRUE(served.has_value());
    EXPECT_EQ(served->bytes, bytes_of("<!doctype html>guide"));
    // Lookup stops at the first key present: /guide.html answers, so /guide/index.html and the
    // fallback are never asked.
    EXPECT_EQ(assets.asked, (std::vector<std::string>{"/guide", "/guide.html"}));
}

TEST(ServeAsset, ContentTypeFollowsTheNameOrElseTheContent) {
    const std::string png_signature("\x89PNG\r\n\x1a\n", 8);
    // Names with a known extension take their type from it. Names without one are sniffed: the PNG
    // signature gives image/png, a doctype gives text/html, and anything else gives
    // application/octet-stream.
    const RecordingAssets assets({{"/logo", bytes_of(png_signature + "rest")},
                                  {"/page", bytes_of("<!DOCTYPE html><title>x</title>")},
                                  {"/raw", bytes_of("plain")},
                                  {"/style.css", bytes_of("body{}")},
                                  {"/app.js", bytes_of("1")}});
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"/logo", "image/png"},         {"/page", "text/html"},      {"/raw", "application/octet-stream"},
        {"/style.css", "text/css"},     {"/app.js", "text/javascript"},
    };
    for (const auto& [path, type] : cases) {
        const auto served = qv::shell::serve_asset(assets, path);
        ASSERT_TRUE(served.has_value()) << path;
        EXPECT_EQ(served->content_type, type) << path;
    }
}

}  // namespace

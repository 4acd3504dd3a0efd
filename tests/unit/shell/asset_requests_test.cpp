// Requests under the embedded-page scheme reach the context's asset table.

#include <gtest/gtest.h>

#include <map>

#include "shell_fixture.h"

namespace qv::shell {
namespace {

// An asset table of two files, each returned as a fresh byte copy; listing and CSP hashes are
// empty, since only lookup is exercised.
class TwoFiles final : public EmbeddedAssets {
public:
    void setup() const override {}
    std::optional<std::vector<std::uint8_t>> get(std::string_view key) const override {
        auto it = files_.find(std::string(key));
        if (it == files_.end()) return std::nullopt;
        return std::vector<std::uint8_t>(it->second.begin(), it->second.end());
    }
    std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> iterate() const override { return {}; }
    std::vector<CspHash> csp_hashes(std::string_view) const override { return {}; }

private:
    std::map<std::string, std::string> files_{{"/index.html", "<!doctype html><p>offline</p>"},
                                              {"/icon.png", "\x89PNG\r\n\x1a\n"}};
};

TEST(AssetRequests, ServeTheTablesFilesWithTheOfflinePageForAnyOther) {
    AppContext context = testing::context_granting({});
    // The assets are replaced before the shell is built, so the core serves from this table.
    context.assets = std::make_unique<TwoFiles>();
    testing::TestShell shell(std::move(context));
    Core& core = shell.fake->core();

    auto page = core.serve_scheme_request("/index.html");
    ASSERT_TRUE(page) << page.error();
    EXPECT_EQ(std::string(page->bytes.begin(), page->bytes.end()), "<!doctype html><p>offline</p>");
    // Only the prefix is checked, so a charset suffix on the HTML type is allowed.
    EXPECT_TRUE(page->content_type.starts_with("text/html")) << page->content_type;

    auto icon = core.serve_scheme_request("/icon.png");
    ASSERT_TRUE(icon) << icon.error();
    EXPECT_EQ(icon->content_type, "image/png");

    // A path with no file of its own is answered with the index page's bytes.
    auto other = core.serve_scheme_request("/workorders/7");
    ASSERT_TRUE(other) << other.error();
    EXPECT_EQ(other->bytes, page->bytes);
}

TEST(AssetRequests, AShellWithoutAssetsFindsNothing) {
    testing::TestShell shell(testing::context_granting({}));
    auto missing = shell.fake->core().serve_scheme_request("/index.html");
    ASSERT_FALSE(missing);
    // With no asset table the lookup fails, and the message gives the path without its leading
    // slash.
    EXPECT_EQ(missing.error(), "asset not found: index.html");
}

}  // namespace
}  // namespace qv::shell

#pragma once
// The program's table of embedded files: constant data laid out at build time
// (tools/embed_assets), looked up through a perfect-hash map and decoded from
// Brotli on every read. It owns nothing and needs no clean-up.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "base/perfect_hash/perfect_hash.h"
#include "shell/embedded_assets.h"

namespace qv::config {

struct AssetEntry {
    std::string_view path;                       // "/" + the file's name in offline/
    std::span<const std::uint8_t> compressed_bytes;  // one complete Brotli stream
};

struct PageCspHashes {
    std::string_view page;
    std::span<const shell::CspHash> hashes;
};

using AssetFiles = PerfectHashMap<AssetEntry, &AssetEntry::path>;
using PageCspMap = PerfectHashMap<PageCspHashes, &PageCspHashes::page>;

class AssetTable final : public shell::EmbeddedAssets {
public:
    AssetTable(AssetFiles files, std::span<const shell::CspHash> global_csp_hashes, PageCspMap page_csp_hashes)
        : files_(files), global_csp_hashes_(global_csp_hashes), page_csp_hashes_(page_csp_hashes) {}

    void setup() const override {}
    // The decoded file, in a fresh buffer; absent for a missing key and for
    // any decoding error alike.
    std::optional<std::vector<std::uint8_t>> get(std::string_view key) const override;
    // Every entry in slot order, still compressed.
    std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> iterate() const override;
    std::vector<shell::CspHash> csp_hashes(std::string_view page_key) const override;

    const AssetFiles& files() const { return files_; }

private:
    AssetFiles files_;
    std::span<const shell::CspHash> global_csp_hashes_;
    PageCspMap page_csp_hashes_;
};

// Decodes one complete Brotli stream into a buffer first sized to the
// stream's length; absent when the stream is damaged, ends early or is
// followed by further bytes.
std::optional<std::vector<std::uint8_t>> decode_brotli_stream(std::span<const std::uint8_t> stream);

}  // namespace qv::config

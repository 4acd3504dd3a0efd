/*
 * Reads the embedded-asset table. Each get looks its key up in the perfect-hash map, then decodes
 * that entry's Brotli stream into a new buffer. iterate lists entries still compressed, and
 * csp_hashes merges global and per-page hashes.
 */
#include "config/embedded/asset_table.h"

#include <algorithm>

#include <brotli/decode.h>

namespace qv::config {

std::optional<std::vector<std::uint8_t>> decode_brotli_stream(std::span<const std::uint8_t> stream) {
    BrotliDecoderState* decoder = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (decoder == nullptr) return std::nullopt;

    std::vector<std::uint8_t> out;
    // Start at the stream's length, and never below one byte, since doubling a zero size would
    // never grow.
    out.resize(std::max<std::size_t>(stream.size(), 1));
    std::size_t written = 0;
    const std::uint8_t* next_in = stream.data();
    std::size_t available_in = stream.size();
    BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
    while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
        // Grows by doubling once full: a 100-byte stream that decodes to 350 bytes grows 100, 200,
        // 400, then is trimmed to 350.
        if (written == out.size()) out.resize(out.size() * 2);
        std::uint8_t* next_out = out.data() + written;
        std::size_t available_out = out.size() - written;
        result = BrotliDecoderDecompressStream(decoder, &available_in, &next_in, &available_out, &next_out,
                                               nullptr);
        // The decoder moves available_out; written is taken back from it so it stays valid across
        // resizes.
        written = out.size() - available_out;
    }
    BrotliDecoderDestroyInstance(decoder);
    // NEEDS_MORE_INPUT here means the stream ended early: all input was given.
    if (result != BROTLI_DECODER_RESULT_SUCCESS || available_in != 0) return std::nullopt;
    out.resize(written);
    return out;
}

std::optional<std::vector<std::uint8_t>> AssetTable::get(std::string_view key) const {
    const AssetEntry* entry = files_.find(key);
    if (entry == nullptr) return std::nullopt;
    return decode_brotli_stream(entry->compressed_bytes);
}

std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> AssetTable::iterate() const {
    std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> all;
    all.reserve(files_.entries.size());
    for (const AssetEntry& entry : files_.entries) all.emplace_back(entry.path, entry.compressed_bytes);
    return all;
}

std::vector<shell::CspHash> AssetTable::csp_hashes(std::string_view page_key) const {
    // Global hashes come first, then the page's own; an unknown page key gets the global ones
    // only.
    std::vector<shell::CspHash> hashes(global_csp_hashes_.begin(), global_csp_hashes_.end());
    if (const PageCspHashes* page = page_csp_hashes_.find(page_key)) {
        hashes.insert(hashes.end(), page->hashes.begin(), page->hashes.end());
    }
    return hashes;
}

}  // namespace qv::config

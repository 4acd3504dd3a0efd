#pragma once
// minisign signatures (https://jedisct1.github.io/minisign/), as the update
// service sends them: the key and the signature file each wrapped in one more
// layer of base64.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result/result.h"

namespace qv::shell::updater {

// The text split at each LF; a CR just before the LF goes with it.
std::vector<std::string_view> split_lines(std::string_view text);

// Standard alphabet with "=" padding; any other character, white space
// included, fails.
Result<std::vector<std::uint8_t>> decode_base64(std::string_view text);

// Checks `signature` (base64 of a minisign signature text) over `data` with
// `pubkey` (base64 of a minisign public-key text): the key ids must match, the
// signature must verify over the data ("Ed") or over its BLAKE2b-512 digest
// ("ED"), and the global signature over the signature and the trusted comment.
Result<void> verify_minisign(std::string_view pubkey, std::string_view signature, std::span<const std::uint8_t> data);

}  // namespace qv::shell::updater

#pragma once
// The shell's interface for the files embedded in the program. The program's
// own table (generated at build time from offline/) implements it.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv::shell {

enum class CspHashKind : std::uint8_t { script, style };

struct CspHash {
    CspHashKind kind = CspHashKind::script;
    std::string_view hash;
};

class EmbeddedAssets {
public:
    virtual ~EmbeddedAssets() = default;
    // Operations in the order of the interface's slots.
    virtual void setup() const = 0;
    virtual std::optional<std::vector<std::uint8_t>> get(std::string_view key) const = 0;
    virtual std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> iterate() const = 0;
    virtual std::vector<CspHash> csp_hashes(std::string_view page_key) const = 0;
};

// An embedded file as the shell serves it to a web view.
struct ServedAsset {
    std::vector<std::uint8_t> bytes;
    std::string content_type;
};

}  // namespace qv::shell

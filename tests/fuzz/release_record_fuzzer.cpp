// What the update service sends: the release record, and the signature and
// key texts the package is checked with. The first byte picks the part, the
// rest is its text:
//   0  a release record (JSON): read, the download picked, and its signature
//      checked over these very bytes, which it cannot have signed;
//   1  a minisign signature text (as it reads once its outer base64 is gone),
//      checked against a real key and the data that key signed;
//   2  a minisign public-key text, checked with a real signature of that data.
// Beyond "no crash": a record without platforms has its URL and signature, and
// whatever verifies stops verifying once one byte of the data changes.
#include <sodium.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/updater/minisign.h"
#include "shell/updater/release_record.h"

namespace {

using qv::shell::updater::verify_minisign;

// A key pair made once with minisign 0.11 ("minisign -G -W"); the signature
// is of signed_data ("minisign -S", BLAKE2b-prehashed).
constexpr std::string_view public_key_text =
    "untrusted comment: minisign public key 88361F4A7C06689E\n"
    "RWSeaAZ8Sh82iGG9SsMDvVO9Dgd/57WJnU8fUq+fR+NpSaBp49lCmJYu\n";
constexpr std::string_view signature_text =
    "untrusted comment: signature from minisign secret key\n"
    "RUSeaAZ8Sh82iABcQS1Q73+vrx9HlHnAR3ZnMWfjgu0y3b4rCdmdnOYq2Eqrz3gAviWvOMPmRpHKq9zCwpUGFF7Vc0qFJ+eBdwI=\n"
    "trusted comment: fuzz\n"
    "Rr3Dc1Zn/0j+TDt65Vzl7sxJctreAdZBPZWupj4E2lECAGSfj+s+TQeYOh87EaX2SV28RukTMIanaH4PkcpEBg==\n";
constexpr std::string_view signed_data = "quorvanta package";

// The outer base64 layer the service and the build settings wrap texts in.
std::string base64(std::string_view text) {
    std::string out(sodium_base64_ENCODED_LEN(text.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);  // the terminating NUL
    return out;
}

std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Verifies, and when that succeeds checks that a change to the data fails.
void verify_and_tamper(const std::string& pubkey, const std::string& signature, std::string_view data) {
    if (!verify_minisign(pubkey, signature, bytes_of(data))) return;
    std::string changed(data);
    if (changed.empty()) changed.push_back('\0');
    changed.back() = static_cast<char>(changed.back() ^ 0x01);
    if (verify_minisign(pubkey, signature, bytes_of(changed))) std::abort();
}

void check_record(std::string_view text) {
    using namespace qv::shell::updater;
    const auto json = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (json.is_discarded()) return;
    const auto record = read_release_record(json);
    if (!record) return;
    if (!record->platforms && (!record->url || !record->signature)) std::abort();
    const auto download = release_download(*record, {"linux-x86_64-deb", "linux-x86_64"});
    if (!download) return;
    if (verify_minisign(base64(public_key_text), download->signature, bytes_of(text))) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 3) {
        case 0:
            check_record(text);
            break;
        case 1:
            verify_and_tamper(base64(public_key_text), base64(text), signed_data);
            break;
        default:
            verify_and_tamper(base64(text), base64(signature_text), signed_data);
            break;
    }
    // The outer layer itself, as it arrives.
    (void)qv::shell::updater::decode_base64(text);
    return 0;
}

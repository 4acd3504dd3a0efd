/*
 * Verifies minisign signatures with libsodium. verify_minisign unwraps the outer base64 of the key
 * and the signature, then reads the key record and the signature's record, trusted comment and
 * global signature from fixed lines. It checks the key ids, then the signature over the data or
 * over its BLAKE2b-512 digest, then the global signature. Each record starts with a two-byte
 * algorithm tag and an eight-byte key id.
 */
#include "shell/updater/minisign.h"

#include <sodium.h>

#include <array>
#include <cstring>

#include "base/text/split.h"

namespace qv::shell::updater {

namespace {

constexpr size_t key_id_size = 8;
constexpr std::string_view trusted_comment_prefix = "trusted comment: ";

struct PublicKey {
    std::array<std::uint8_t, key_id_size> key_id{};
    std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> key{};
};

enum class SignedContent : std::uint8_t { data, blake2b_digest };

struct Signature {
    SignedContent content = SignedContent::data;
    std::array<std::uint8_t, key_id_size> key_id{};
    std::array<std::uint8_t, crypto_sign_BYTES> signature{};
    std::string trusted_comment;
    std::array<std::uint8_t, crypto_sign_BYTES> global_signature{};
};

// Accepts only well-formed UTF-8. Lead bytes C0, C1 and above F4 are refused, and continuation
// bytes must be 10xxxxxx. Decoded values are checked for overlong three- and four-byte forms,
// surrogates and values past 0x10FFFF. Example: E0 80 80 decodes to 0, below 0x800, and fails; ED
// A0 80 decodes to 0xD800 and fails.
bool is_valid_utf8(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        auto c = static_cast<unsigned char>(text[i]);
        size_t extra = 0;
        std::uint32_t cp = 0;
        if (c < 0x80) { ++i; continue; }
        if (c >= 0xC2 && c <= 0xDF) { extra = 1; cp = c & 0x1F; }
        else if (c >= 0xE0 && c <= 0xEF) { extra = 2; cp = c & 0x0F; }
        else if (c >= 0xF0 && c <= 0xF4) { extra = 3; cp = c & 0x07; }
        else return false;
        // The sequence's last byte, at i + extra, must lie inside the text.
        if (i + extra >= text.size()) return false;
        for (size_t k = 1; k <= extra; ++k) {
            auto cc = static_cast<unsigned char>(text[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        if ((extra == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)))
            return false;
        i += extra + 1;
    }
    return true;
}

// base64, then UTF-8 text.
Result<std::string> decode_base64_text(std::string_view encoded, std::string_view what) {
    auto bytes = decode_base64(encoded);
    if (!bytes) return fail("failed to decode base64 " + std::string(what) + ": " + bytes.error());
    std::string text(bytes->begin(), bytes->end());
    if (!is_valid_utf8(text)) return fail(std::string(what) + " is not UTF-8 text");
    return text;
}

// "E" then "d" (over the data) or "D" (over its BLAKE2b-512 digest).
Result<SignedContent> signature_algorithm(const std::uint8_t* bytes) {
    // Reads two bytes; each caller has checked the record's length first.
    if (bytes[0] == 'E' && bytes[1] == 'd') return SignedContent::data;
    if (bytes[0] == 'E' && bytes[1] == 'D') return SignedContent::blake2b_digest;
    return fail("unsupported signature algorithm");
}

Result<PublicKey> read_public_key(std::string_view encoded) {
    auto text = decode_base64_text(encoded, "public key");
    if (!text) return std::move(text).take_error();
    // The first line, the untrusted comment, is not used.
    auto lines = split_lines(*text);
    if (lines.size() < 2) return fail("invalid public key: missing key line");
    auto record = decode_base64(lines[1]);
    if (!record) return fail("invalid public key: " + record.error());
    // 2 tag bytes, 8 id bytes and crypto_sign_PUBLICKEYBYTES (32) key bytes: 42 in all.
    if (record->size() != 2 + key_id_size + crypto_sign_PUBLICKEYBYTES) return fail("invalid public key: wrong length");
    if (auto algorithm = signature_algorithm(record->data()); !algorithm)
        return fail("invalid public key: " + algorithm.error());
    PublicKey key;
    std::memcpy(key.key_id.data(), record->data() + 2, key_id_size);
    std::memcpy(key.key.data(), record->data() + 2 + key_id_size, key.key.size());
    return key;
}

Result<Signature> read_signature(std::string_view encoded) {
    auto text = decode_base64_text(encoded, "signature");
    if (!text) return std::move(text).take_error();
    auto lines = split_lines(*text);
    // More lines are ignored; a text ending in an LF splits into five pieces, the last one empty.
    if (lines.size() < 4) return fail("invalid signature: expected four lines");

    auto record = decode_base64(lines[1]);
    if (!record) return fail("invalid signature: " + record.error());
    // 2 + 8 + 64 = 74 bytes.
    if (record->size() != 2 + key_id_size + crypto_sign_BYTES) return fail("invalid signature: wrong length");
    auto algorithm = signature_algorithm(record->data());
    if (!algorithm) return fail("invalid signature: " + algorithm.error());

    if (!lines[2].starts_with(trusted_comment_prefix)) return fail("invalid signature: missing trusted comment");

    auto global = decode_base64(lines[3]);
    if (!global) return fail("invalid signature: " + global.error());
    if (global->size() != crypto_sign_BYTES) return fail("invalid signature: wrong global signature length");

    Signature sig;
    sig.content = *algorithm;
    std::memcpy(sig.key_id.data(), record->data() + 2, key_id_size);
    std::memcpy(sig.signature.data(), record->data() + 2 + key_id_size, sig.signature.size());
    // Only the text after the prefix is kept, and the global signature covers that text, not the
    // prefix.
    sig.trusted_comment = std::string(lines[2].substr(trusted_comment_prefix.size()));
    std::memcpy(sig.global_signature.data(), global->data(), sig.global_signature.size());
    return sig;
}

}  // namespace

// Example: "a\r\nb\r" gives "a" and "b\r": only a CR before an LF is removed.
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines = text::split(text, '\n').to_vector();
    // Every line but the last ended at an LF; a CR just before it goes too.
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        if (lines[i].ends_with('\r')) lines[i].remove_suffix(1);
    }
    return lines;
}

Result<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
    // sodium_init must run before other libsodium calls and may be called again.
    if (sodium_init() < 0) return fail("the crypto library could not start");
    // Every four characters give at most three bytes, and the extra three cover a trailing partial
    // group. Example: 8 characters get a 9-byte buffer for at most 6 bytes.
    std::vector<std::uint8_t> bytes(text.size() / 4 * 3 + 3);
    size_t length = 0;
    const char* end = nullptr;
    // With no ignore set, decoding stops at the first character outside the alphabet; requiring
    // end to reach the text's end turns that stop into a failure.
    if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size())
        return fail("invalid base64");
    bytes.resize(length);
    return bytes;
}

Result<void> verify_minisign(std::string_view pubkey, std::string_view signature, std::span<const std::uint8_t> data) {
    auto key = read_public_key(pubkey);
    if (!key) return std::move(key).take_error();
    auto sig = read_signature(signature);
    if (!sig) return std::move(sig).take_error();

    // Compared before any verification, so a signature from another key fails with its own
    // message.
    if (sig->key_id != key->key_id) return fail("the signature was made with another key");

    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
    std::span<const std::uint8_t> signed_bytes = data;
    if (sig->content == SignedContent::blake2b_digest) {
        // Unkeyed BLAKE2b with the maximum 64-byte output.
        crypto_generichash(digest.data(), digest.size(), data.data(), data.size(), nullptr, 0);
        signed_bytes = digest;
    }
    if (crypto_sign_verify_detached(sig->signature.data(), signed_bytes.data(), signed_bytes.size(), key->key.data()) != 0)
        return fail("the signature does not verify");

    // The global message is the 64 signature bytes followed by the trusted comment text.
    std::vector<std::uint8_t> global_message(sig->signature.begin(), sig->signature.end());
    global_message.insert(global_message.end(), sig->trusted_comment.begin(), sig->trusted_comment.end());
    if (crypto_sign_verify_detached(sig->global_signature.data(), global_message.data(), global_message.size(),
                                    key->key.data()) != 0)
        return fail("the global signature does not verify");
    return {};
}

}  // namespace qv::shell::updater

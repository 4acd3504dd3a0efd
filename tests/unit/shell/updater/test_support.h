#pragma once
// Real peers for the updater's tests: a test CA made with openssl, an HTTPS
// update service on loopback, minisign keys and signatures, tar packages.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/temp_folder.h"

namespace qv::shell::updater::testing {

namespace fs = std::filesystem;

using qv::test_support::TempFolder;

// Runs a tool (no shell) and answers its exit status; -1 when it could not run.
int run_tool(const std::vector<std::string>& argv);

std::string read_text(const fs::path& path);
void write_text(const fs::path& path, std::string_view text);
std::string base64(std::string_view bytes);

// A CA and a server certificate for 127.0.0.1 and localhost signed by it.
struct TestCa {
    fs::path ca_pem;
    fs::path server_pem;
    fs::path server_key;
};
TestCa make_test_ca(const fs::path& dir);

// The HTTPS service (https_server.py) on a free loopback port.
class TestService {
public:
    TestService(const fs::path& dir, const TestCa& ca);
    ~TestService();
    TestService(const TestService&) = delete;
    TestService& operator=(const TestService&) = delete;

    std::string origin() const { return "https://127.0.0.1:" + std::to_string(port_); }
    // The same routes over plain http.
    std::string plain_origin() const { return "http://127.0.0.1:" + std::to_string(plain_port_); }
    void set_routes(const nlohmann::json& routes);
    // Every request so far: {"path": "/p?q", "tls": true, "headers": {...}}.
    std::vector<nlohmann::json> requests() const;

private:
    fs::path routes_;
    fs::path log_;
    pid_t pid_ = -1;
    std::uint16_t port_ = 0;
    std::uint16_t plain_port_ = 0;
};

enum class SignatureKind : std::uint8_t { prehashed, legacy };  // "ED", "Ed"

// A throwaway minisign key pair.
struct SigningKey {
    fs::path public_file;
    fs::path secret_file;
    // The updater's "pubkey" setting: base64 of the public-key file.
    std::string pubkey_setting() const;
    // The release record's "signature": base64 of the signature file.
    std::string sign(const fs::path& file, SignatureKind kind = SignatureKind::prehashed) const;
};
SigningKey make_signing_key(const fs::path& dir, std::string_view name);

// Writes a folder tree: relative path -> content.
void write_tree(const fs::path& root, const std::map<std::string, std::string>& files);
// What a folder holds: relative path -> content, "dir" for folders, "-> target"
// for symbolic links.
std::map<std::string, std::string> read_tree(const fs::path& root);
// The same with each entry's permission bits in front ("0755 dir"), the
// folder itself under ".".
std::map<std::string, std::string> read_tree_and_modes(const fs::path& root);
// tar -czf `package` -C `parent` `folder`.
void pack_folder(const fs::path& parent, std::string_view folder, const fs::path& package);
// The names a folder holds besides `kept`: what an install left there.
std::vector<std::string> others_in(const fs::path& folder, std::string_view kept = {});

inline std::span<const std::uint8_t> bytes_of(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

}  // namespace qv::shell::updater::testing

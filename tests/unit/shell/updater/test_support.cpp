/*
 * Runs real external tools for the updater tests: python scripts make a test CA and serve HTTPS
 * and plain HTTP, minisign makes keys and signatures, and tar packs folders. Each tool runs
 * through the system process runner via run_tool, and each helper that needs a tool throws
 * std::runtime_error on a nonzero exit status. The service is steered only through files: routes
 * are swapped in by renaming a JSON file into place, requests are read back from a log of one JSON
 * object per line, and the ports come from files the script writes. The tree helpers flatten
 * folders into maps of relative path to content, so tests can compare whole installs with ==.
 */
#include "test_support.h"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sodium.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "shell/updater/process_runner.h"

// The process environment, handed unchanged to the spawned service.
extern char** environ;

namespace qv::shell::updater::testing {

// An empty status from the runner, meaning the tool could not be started, becomes -1, so callers
// only have to test for != 0.
int run_tool(const std::vector<std::string>& argv) {
    auto status = make_system_process_runner()->run(argv);
    return status ? *status : -1;
}

// Binary mode keeps every byte unchanged, so the text can be compared with package and signature
// bytes.
std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Missing parent folders are made first, so write_tree can name files at any depth; an existing
// file is overwritten.
void write_text(const fs::path& path, std::string_view text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::string base64(std::string_view bytes) {
    // The encoded length counts a terminating NUL, so the buffer is one byte longer than the text:
    // 3 input bytes give ((3+2)/3)*4+1 = 5 bytes, 4 characters and the NUL.
    std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);  // the terminating NUL
    return out;
}

TestCa make_test_ca(const fs::path& dir) {
    // The script gets the output folder and the two names the server certificate must cover.
    const std::string tool = std::string(QV_SOURCE_DIR) + "/tests/support/test_ca.py";
    if (run_tool({"python3", tool, dir, "localhost", "127.0.0.1"}) != 0)
        throw std::runtime_error("test_ca.py failed to make the test CA");
    // Only the paths are built here; they name the files the script was told to write into dir.
    return TestCa{dir / "ca.pem", dir / "server.pem", dir / "server.key"};
}

TestService::TestService(const fs::path& dir, const TestCa& ca)
    : routes_(dir / "routes.json"), log_(dir / "requests.log") {
    // The routes file and an empty log exist before the service starts, so it has no route and no
    // recorded request from its first moment.
    set_routes(nlohmann::json::object());
    write_text(log_, "");
    const fs::path port_file = dir / "port";
    const fs::path plain_port_file = dir / "plain-port";
    const std::string script = std::string(QV_SOURCE_DIR) + "/tests/unit/shell/updater/https_server.py";
    std::vector<std::string> argv = {"python3", script, "--cert", ca.server_pem, "--key", ca.server_key,
                                     "--routes", routes_, "--log", log_, "--port-file", port_file,
                                     "--plain-port-file", plain_port_file, "--lifetime", "300"};
    std::vector<char*> args;
    // posix_spawnp takes a null-terminated array of char*; each pointer borrows from a string in
    // argv, which outlives the call.
    for (auto& arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);
    // posix_spawnp looks python3 up on PATH and reports failure only through its return value.
    if (posix_spawnp(&pid_, "python3", nullptr, nullptr, args.data(), environ) != 0)
        throw std::runtime_error("could not start the test service");
    // Polls up to 200 times at 50 ms, about ten seconds in all, for the HTTPS port file to appear.
    for (int i = 0; i < 200 && !fs::exists(port_file); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (!fs::exists(port_file)) throw std::runtime_error("the test service did not start");
    // The plain port's file is written first.
    port_ = static_cast<std::uint16_t>(std::stoi(read_text(port_file)));
    plain_port_ = static_cast<std::uint16_t>(std::stoi(read_text(plain_port_file)));
}

// pid_ keeps its initial -1 unless the spawn succeeded; waitpid after SIGTERM reaps the child so
// no zombie is left.
TestService::~TestService() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
}

void TestService::set_routes(const nlohmann::json& routes) {
    // The JSON is written beside the target and renamed over it, so the running service never
    // reads a half-written routes file.
    const fs::path part = routes_.string() + ".part";
    write_text(part, routes.dump());
    fs::rename(part, routes_);
}

std::vector<nlohmann::json> TestService::requests() const {
    std::vector<nlohmann::json> out;
    // Blank lines are skipped; every other line must parse as JSON.
    std::istringstream lines(read_text(log_));
    for (std::string line; std::getline(lines, line);)
        if (!line.empty()) out.push_back(nlohmann::json::parse(line));
    return out;
}

// The whole public-key file is encoded, its comment line included, not only the key line.
std::string SigningKey::pubkey_setting() const { return base64(read_text(public_file)); }

std::string SigningKey::sign(const fs::path& file, SignatureKind kind) const {
    // The signature lands beside the signed file, so signing the same file again replaces it.
    const fs::path signature = file.string() + ".minisig";
    std::vector<std::string> argv = {"minisign", "-S", "-s", secret_file, "-m", file, "-x", signature,
                                     "-t", "quorvanta test release"};
    // -l asks minisign for a legacy signature; without it minisign makes its default prehashed
    // one.
    if (kind == SignatureKind::legacy) argv.push_back("-l");
    if (run_tool(argv) != 0) throw std::runtime_error("minisign could not sign");
    return base64(read_text(signature));
}

SigningKey make_signing_key(const fs::path& dir, std::string_view name) {
    SigningKey key{dir / (std::string(name) + ".pub"), dir / (std::string(name) + ".key")};
    // -W makes the secret key without a password, so signing needs no prompt; -f lets a pair of
    // the same name be overwritten.
    if (run_tool({"minisign", "-G", "-W", "-f", "-p", key.public_file, "-s", key.secret_file}) != 0)
        throw std::runtime_error("minisign could not make a key pair");
    return key;
}

void write_tree(const fs::path& root, const std::map<std::string, std::string>& files) {
    fs::create_directories(root);
    for (const auto& [relative, content] : files) write_text(root / relative, content);
}

std::map<std::string, std::string> read_tree(const fs::path& root) {
    std::map<std::string, std::string> tree;
    // The link test comes first because is_directory follows links; a link is recorded by its
    // target text, e.g. a link to ../x gives "-> ../x".
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        // generic_string uses '/' separators, so keys match the relative paths given to
        // write_tree.
        const std::string relative = entry.path().lexically_relative(root).generic_string();
        if (entry.is_symlink()) tree[relative] = "-> " + fs::read_symlink(entry.path()).string();
        else if (entry.is_directory()) tree[relative] = "dir";
        else tree[relative] = read_text(entry.path());
    }
    return tree;
}

// With the error_code overload a missing folder yields an empty list instead of throwing; with
// kept empty, as by default, every name is listed, in the order the directory gives them.
std::vector<std::string> others_in(const fs::path& folder, std::string_view kept) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        if (entry.path().filename() != kept) names.push_back(entry.path().filename());
    }
    return names;
}

std::map<std::string, std::string> read_tree_and_modes(const fs::path& root) {
    auto mode_of = [](const fs::path& path) {
        struct stat st {};
        ::lstat(path.c_str(), &st);
        char text[8];
        // lstat reports a link's own mode, and masking with 07777 keeps the permission, setuid,
        // setgid and sticky bits without the file type: a folder with 0755 gives "0755 dir".
        std::snprintf(text, sizeof text, "%04o ", static_cast<unsigned>(st.st_mode & 07777));
        return std::string(text);
    };
    auto tree = read_tree(root);
    for (auto& [relative, content] : tree) content = mode_of(root / relative) + content;
    // read_tree never lists the root itself, so it is added under ".".
    tree["."] = mode_of(root) + "dir";
    return tree;
}

void pack_folder(const fs::path& parent, std::string_view folder, const fs::path& package) {
    // -C makes tar enter parent first, so every entry in the archive starts with folder's own
    // name.
    if (run_tool({"tar", "-czf", package, "-C", parent, std::string(folder)}) != 0)
        throw std::runtime_error("tar failed");
}

}  // namespace qv::shell::updater::testing

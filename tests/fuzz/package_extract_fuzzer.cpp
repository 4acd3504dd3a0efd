// Update packages through the extraction, into a real folder. The input is a
// tar archive, gzip-compressed here so that mutations reach the entries
// (input that already starts with the gzip magic goes in as it is).
// Beyond "no crash", whether the extraction succeeds or not: nothing is
// written outside the extraction folder (a sandbox holds it beside a file
// hostile entries aim at), and inside it
// there are only files, folders and links, no set-user-id or set-group-id
// bit, no hard link to the file outside and no link that resolves outside.
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "shell/updater/package_extract.h"

namespace fs = std::filesystem;

namespace {

constexpr std::string_view outside_text = "keep";

[[noreturn]] void violation(const std::string& what) {
    std::fprintf(stderr, "written outside the rules: %s\n", what.c_str());
    std::abort();
}

// Made for each input and removed after it (libFuzzer may end the process
// without running exit handlers).
struct Sandbox {
    fs::path box;      // holds the two below, nothing else
    fs::path root;     // the extraction folder
    fs::path outside;  // a file beside it
    struct stat outside_stat {};

    Sandbox() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/qv-extract-fuzz-XXXXXX";
        if (!::mkdtemp(pattern.data())) std::abort();
        box = fs::canonical(pattern);
        root = box / "root";
        outside = box / "outside";
        fs::create_directory(root);
        std::ofstream(outside) << outside_text;
        if (::lstat(outside.c_str(), &outside_stat) != 0) std::abort();
    }
    ~Sandbox() { fs::remove_all(box); }
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;
};

std::vector<std::uint8_t> gzip(std::span<const std::uint8_t> data) {
    z_stream stream{};
    if (deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) std::abort();
    std::vector<std::uint8_t> out(deflateBound(&stream, data.size()));
    stream.next_in = const_cast<Bytef*>(data.data());
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    if (deflate(&stream, Z_FINISH) != Z_STREAM_END) std::abort();
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

bool is_inside(const fs::path& path, const fs::path& folder) {
    auto [end, at] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
    return end == folder.end();
}

void check_outside(const Sandbox& s) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(s.box)) names.insert(entry.path().filename());
    if (names != std::set<std::string>{"outside", "root"}) violation("a new entry beside the folder");
    struct stat st {};
    if (::lstat(s.outside.c_str(), &st) != 0 || st.st_ino != s.outside_stat.st_ino || st.st_nlink != 1 ||
        st.st_mode != s.outside_stat.st_mode || st.st_size != s.outside_stat.st_size)
        violation("the file beside the folder changed");
    std::ifstream in(s.outside);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (text != outside_text) violation("the file beside the folder was rewritten");
}

// Checks every entry below `folder`, making folders readable on the way so
// that the tree can be walked and removed whatever modes the archive gave.
void check_inside(const Sandbox& s, const fs::path& folder) {
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add);
    for (const auto& entry : fs::directory_iterator(folder)) {
        const fs::path& path = entry.path();
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) violation("an entry that cannot be read: " + path.string());
        if (st.st_mode & (S_ISUID | S_ISGID)) violation("a set-id bit on " + path.string());
        if (S_ISDIR(st.st_mode)) {
            check_inside(s, path);
        } else if (S_ISREG(st.st_mode)) {
            if (st.st_ino == s.outside_stat.st_ino) violation("a hard link to the file outside: " + path.string());
        } else if (S_ISLNK(st.st_mode)) {
            std::error_code ec;
            const fs::path resolved = fs::weakly_canonical(path, ec);
            if (!ec && !is_inside(resolved, s.root)) violation("a link leading to " + resolved.string());
        } else {
            violation("neither file, folder nor link: " + path.string());
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Sandbox s;
    const std::span<const std::uint8_t> input(data, size);
    const bool compressed = size >= 2 && data[0] == 0x1f && data[1] == 0x8b;
    const std::vector<std::uint8_t> package = compressed ? std::vector<std::uint8_t>(input.begin(), input.end())
                                                         : gzip(input);
    (void)qv::shell::updater::extract_package(package, s.root);
    check_outside(s);
    check_inside(s, s.root);
    return 0;
}

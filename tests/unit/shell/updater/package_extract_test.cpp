/*
 * Tests extract_package, which unpacks the bytes of a compressed archive into a target folder.
 * Archives are built in memory from archive_builder entries, and each test inspects the folder
 * afterwards with read_tree and lstat. The fixture sets up a sandbox holding the extraction folder
 * and a sibling folder. The hostile-archive cases compare that sibling folder before and after
 * extraction. Other tests cover mode and owner handling, refusal of broken or uncompressed input,
 * the size, count, depth and length bounds, and sparse files.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <chrono>

#include "archive_builder.h"
#include "shell/updater/package_extract.h"
#include "test_support.h"

namespace qv::shell::updater {
namespace {

using namespace testing;

// lstat reports on a link itself rather than on its target. Its result is ignored, so a missing
// path gives a zeroed struct and any check on it fails.
struct stat lstat_of(const fs::path& p) {
    struct stat st {};
    ::lstat(p.c_str(), &st);
    return st;
}

// A sandbox holding the extraction folder "root" and, beside it, an "outside"
// folder with a file that hostile entries aim at.
class PackageExtract : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(root());
        write_text(outside() / "secret", "keep");
    }
    fs::path root() const { return dir_.path() / "root"; }
    fs::path outside() const { return dir_.path() / "outside"; }
    // Keys are paths relative to the sandbox, so dropping "root" and every key under "root/"
    // leaves only what lies outside the extraction folder.
    std::map<std::string, std::string> outside_tree() const {
        auto tree = read_tree(dir_.path());
        std::erase_if(tree, [](const auto& kv) { return kv.first == "root" || kv.first.starts_with("root/"); });
        return tree;
    }

    TempFolder dir_;
};

TEST_F(PackageExtract, WritesFilesFoldersAndLinksWithTheirModes) {
    const std::string package = make_archive({
        folder_entry("Quorvanta-2.0.0/", 0750),
        folder_entry("Quorvanta-2.0.0/bin/", 0755),
        file_entry("Quorvanta-2.0.0/bin/app", "#!/bin/sh\n", 0755),
        file_entry("Quorvanta-2.0.0/share/readme", "hello", 0444),
        symlink_entry("Quorvanta-2.0.0/lib/app", "../bin/app"),
        hard_link_entry("Quorvanta-2.0.0/bin/app-again", "Quorvanta-2.0.0/bin/app"),
    });
    // The leading folder of every entry is removed, so bin/app lands directly under root. That
    // folder's own mode comes back as root_permissions.
    auto extracted = extract_package(bytes_of(package), root());
    ASSERT_TRUE(extracted) << extracted.error();
    ASSERT_TRUE(extracted->root_permissions);
    EXPECT_EQ(*extracted->root_permissions, static_cast<fs::perms>(0750));

    // read_tree shows a folder as dir, a link as an arrow and its target, and a file as its
    // contents.
    EXPECT_EQ(read_tree(root()), (std::map<std::string, std::string>{
                                     {"bin", "dir"},
                                     {"bin/app", "#!/bin/sh\n"},
                                     {"bin/app-again", "#!/bin/sh\n"},
                                     {"lib", "dir"},
                                     {"lib/app", "-> ../bin/app"},
                                     {"share", "dir"},
                                     {"share/readme", "hello"},
                                 }));
    EXPECT_EQ(lstat_of(root() / "bin/app").st_mode & 07777, 0755u);
    EXPECT_EQ(lstat_of(root() / "share/readme").st_mode & 07777, 0444u);
    // Expects the modification time from the entry header to be kept, not the time of extraction.
    EXPECT_EQ(lstat_of(root() / "bin/app").st_mtim.tv_sec, 1700000000);
    // The same inode shows that the hard-link entry became a real link to the already written
    // file, not a second copy.
    EXPECT_EQ(lstat_of(root() / "bin/app").st_ino, lstat_of(root() / "bin/app-again").st_ino);
}

struct HostileCase {
    const char* name;
    std::vector<ArchiveEntry> entries;
    std::map<std::string, std::string> expected_root;  // what the folder holds afterwards
};

class HostileArchive : public PackageExtract, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(HostileArchive, NeverWritesOutside) {
    // Taken before extraction so that any change outside, including new files, is caught.
    const auto before = outside_tree();
    const auto& c = GetParam();
    // Absolute paths in the table are written relative to the sandbox.
    std::vector<ArchiveEntry> entries = c.entries;
    for (auto& e : entries) {
        // The @ marker is replaced here because the sandbox path is only known at run time.
        // substr(1) keeps the slash after the marker.
        if (e.path.starts_with("@/")) e.path = dir_.path().string() + e.path.substr(1);
        if (e.link.starts_with("@/")) e.link = dir_.path().string() + e.link.substr(1);
    }
    auto extracted = extract_package(bytes_of(make_archive(entries)), root());
    // Hostile entries are skipped rather than failing the whole extraction, which still succeeds.
    ASSERT_TRUE(extracted) << extracted.error();
    EXPECT_EQ(outside_tree(), before);
    // A link count of one shows that no hard link to the secret was made anywhere, not even inside
    // root.
    EXPECT_EQ(lstat_of(outside() / "secret").st_nlink, 1u);
    EXPECT_EQ(read_tree(root()), c.expected_root);
}

// The expected trees fix the outcomes. A refused link leaves its name free, so a later file below
// it creates an ordinary folder (out, abs, c). link_made_to_escape_by_a_later_link ends with
// neither a nor a/pwned. Hard links that lead outside, pass through a link or name an entry not
// yet written are dropped, and a later file of the same name is written normally. Device and FIFO
// entries are skipped. The name field doubles as the gtest parameter name.
INSTANTIATE_TEST_SUITE_P(
    Entries, HostileArchive,
    ::testing::Values(
        HostileCase{"dot_dot_steps",
                    {file_entry("Q/../../escape", "x"), file_entry("Q/a/../../escape", "x"), file_entry("Q/ok", "ok")},
                    {{"ok", "ok"}}},
        HostileCase{"absolute_path", {file_entry("@/escape", "x"), file_entry("@/outside/secret", "overwritten")}, {}},
        HostileCase{"relative_link_leading_out_then_written_through",
                    {symlink_entry("Q/out", "../outside"), file_entry("Q/out/pwned", "x"), symlink_entry("Q/up", "a/../..")},
                    {{"out", "dir"}, {"out/pwned", "x"}}},
        HostileCase{"absolute_link",
                    {symlink_entry("Q/abs", "@/outside"), file_entry("Q/abs/pwned", "x")},
                    {{"abs", "dir"}, {"abs/pwned", "x"}}},
        // "a" looks harmless until "b" becomes a link to the folder itself.
        HostileCase{"link_made_to_escape_by_a_later_link",
                    {symlink_entry("Q/a", "b/.."), symlink_entry("Q/b", "."), file_entry("Q/a/pwned", "x")},
                    {{"b", "-> ."}}},
        // "c" climbs out only through what "b" resolves to.
        HostileCase{"link_leading_out_through_another_link",
                    {symlink_entry("Q/b", "."), symlink_entry("Q/c", "b/b/b/.."), symlink_entry("Q/d/e", "../b/b/../.."),
                     file_entry("Q/c/pwned", "x")},
                    {{"b", "-> ."}, {"c", "dir"}, {"c/pwned", "x"}}},
        HostileCase{"hard_links_leading_out",
                    {hard_link_entry("Q/h1", "Q/../../outside/secret"), hard_link_entry("Q/h2", "@/outside/secret"),
                     file_entry("Q/h2", "")},
                    {{"h2", ""}}},
        HostileCase{"hard_link_through_a_link_or_to_what_is_not_there_yet",
                    {file_entry("Q/sub/f", "f"), symlink_entry("Q/l", "sub"), hard_link_entry("Q/h", "Q/l/f"),
                     hard_link_entry("Q/early", "Q/later"), file_entry("Q/later", "later")},
                    {{"sub", "dir"}, {"sub/f", "f"}, {"l", "-> sub"}, {"later", "later"}}},
        HostileCase{"devices_and_fifos",
                    {ArchiveEntry{"Q/null", S_IFCHR, 0666, {}, {}, false, 0, makedev(1, 3)},
                     ArchiveEntry{"Q/disk", S_IFBLK, 0660, {}, {}, false, 0, makedev(8, 0)},
                     ArchiveEntry{"Q/fifo", S_IFIFO, 0644, {}, {}, false, 0, 0}, file_entry("Q/ok", "ok")},
                    {{"ok", "ok"}}}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(PackageExtract, DropsSetIdBitsAndOwners) {
    auto tool = file_entry("Q/tool", "t", 04755);
    tool.owner = 4321;
    const std::string package = make_archive({folder_entry("Q/shared/", 02775), tool, file_entry("Q/both", "b", 06711)});
    auto extracted = extract_package(bytes_of(package), root());
    ASSERT_TRUE(extracted) << extracted.error();
    // Setuid and setgid bits are cleared from files and folders while the rest of each mode stays:
    // 04755 gives 0755, 06711 gives 0711, and 02775 gives 0775.
    EXPECT_EQ(lstat_of(root() / "tool").st_mode & 07777, 0755u);
    EXPECT_EQ(lstat_of(root() / "both").st_mode & 07777, 0711u);
    EXPECT_EQ(lstat_of(root() / "shared").st_mode & 07777, 0775u);
    // The owner field in the header is ignored, so the file belongs to the user running the
    // extraction.
    EXPECT_EQ(lstat_of(root() / "tool").st_uid, ::geteuid());
}

TEST_F(PackageExtract, RefusesBrokenOrUncompressedArchives) {
    const std::string good = make_archive({file_entry("Q/a", std::string(100000, 'a'))});
    // Cutting the archive in half leaves a truncated compressed stream, which is an error.
    EXPECT_FALSE(extract_package(bytes_of(good.substr(0, good.size() / 2)), root()));
    // A well-formed but uncompressed archive is refused as well.
    EXPECT_FALSE(extract_package(bytes_of(make_archive({file_entry("Q/a", "a")}, Compression::none)), root()));
    EXPECT_FALSE(extract_package(bytes_of(std::string("not an archive at all")), root()));
}

// What an extraction may write is bounded: a small package must not fill the
// disk with what it unpacks to, nor take forever with entries.
// The entries are made by the test that runs the case, not when the cases are
// registered: every process of this program would otherwise build them.
struct BoundCase {
    const char* name;
    std::vector<ArchiveEntry> (*entries)();
    // The cases initialise it positionally as total bytes, then entries, then folder depth, then
    // path length. The two-value cases leave the last two at what ExtractionLimits sets by
    // default.
    ExtractionLimits limits;
    const char* error;  // nullptr: within the bounds
};

class ExtractionBounds : public PackageExtract, public ::testing::WithParamInterface<BoundCase> {};

// Depth and length count the whole entry path, leading folder included. Q/a/b/c/f has four folders
// and fits a depth of 4, while Q/a/b/c/d/f has five. Q/ plus 18 letters is 20 bytes and fits a
// length of 20, while plus 19 is 21 bytes and fails, as does a hard-link target of the same 21
// bytes.
TEST_P(ExtractionBounds, StopWithAClearError) {
    const auto& c = GetParam();
    // The limits are passed as the third argument; the other tests rely on the defaults.
    auto extracted = extract_package(bytes_of(make_archive(c.entries())), root(), c.limits);
    if (!c.error) {
        EXPECT_TRUE(extracted) << extracted.error();
        return;
    }
    ASSERT_FALSE(extracted);
    // The whole message is compared, so its wording, including the printed limit, is part of what
    // this test fixes.
    EXPECT_EQ(extracted.error(), c.error);
}

// File contents count together against the byte bound: 600 + 400 = 1000 fits a bound of 1000,
// while 600 + 401 = 1001 does not. A single 64 MiB file fails a bound of 32 << 20, and the message
// prints that bound as 33554432. Every entry header counts against the entry bound, so one folder
// and two files exactly fill a bound of 3.
INSTANTIATE_TEST_SUITE_P(
    Limits, ExtractionBounds,
    ::testing::Values(
        BoundCase{"exactly_the_bytes",
                  [] { return std::vector{file_entry("Q/a", std::string(600, 'a')), file_entry("Q/b", std::string(400, 'b'))}; },
                  {1000, 10}, nullptr},
        BoundCase{"files_together_too_large",
                  [] { return std::vector{file_entry("Q/a", std::string(600, 'a')), file_entry("Q/b", std::string(401, 'b'))}; },
                  {1000, 10}, "the package unpacks to more than 1000 bytes"},
        // 64 MiB of zeros packs into a few KiB.
        BoundCase{"one_file_too_large", [] { return std::vector{file_entry("Q/zeros", std::string(64 << 20, '\0'))}; },
                  {32 << 20, 10}, "the package unpacks to more than 33554432 bytes"},
        BoundCase{"exactly_the_entries",
                  [] { return std::vector{folder_entry("Q/"), file_entry("Q/a", "a"), file_entry("Q/b", "b")}; }, {1000, 3},
                  nullptr},
        // Entries that are not written count too.
        BoundCase{"too_many_entries",
                  [] {
                      // Of these four entries, /abs and Q/../x would be skipped as unsafe, yet all
                      // four count, one more than the bound of 3.
                      return std::vector{folder_entry("Q/"), file_entry("/abs", "a"), file_entry("Q/../x", "x"),
                                         file_entry("Q/b", "b")};
                  },
                  {1000, 3}, "the package holds more than 3 entries"},
        BoundCase{"exactly_the_depth",
                  [] { return std::vector{file_entry("Q/a/b/c/f", "f"), symlink_entry("Q/a/b/c/l", "../../../f")}; },
                  {1000, 10, 4, 100}, nullptr},
        BoundCase{"too_deep", [] { return std::vector{file_entry("Q/a/b/c/d/f", "f")}; }, {1000, 10, 4, 100},
                  "the package holds a path deeper than 4 folders"},
        BoundCase{"a_link_target_too_deep", [] { return std::vector{symlink_entry("Q/l", "a/b/c/d/e")}; },
                  {1000, 10, 4, 100}, "the package holds a link target deeper than 4 folders"},
        BoundCase{"exactly_the_length", [] { return std::vector{file_entry("Q/" + std::string(18, 'n'), "f")}; },
                  {1000, 10, 4, 20}, nullptr},
        BoundCase{"too_long", [] { return std::vector{file_entry("Q/" + std::string(19, 'n'), "f")}; },
                  {1000, 10, 4, 20}, "the package holds a path longer than 20 bytes"},
        BoundCase{"a_hard_link_too_long",
                  [] { return std::vector{file_entry("Q/f", "f"), hard_link_entry("Q/h", "Q/" + std::string(19, 'n'))}; },
                  {1000, 10, 4, 20}, "the package holds a hard link longer than 20 bytes"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// A package of a folder chain thousands of levels deep, or with paths longer
// than the system takes, is refused at once with the default bounds: nothing
// of it is left that a later install or sweep could trip over.
TEST_F(PackageExtract, RefusesDeepAndLongPathsFast) {
    std::string deep = "Q";
    std::vector<ArchiveEntry> chain;
    for (int level = 0; level < 2000; ++level) {
        deep += "/d";
        // Each entry is a folder one level below the previous one, down to 2000 levels.
        chain.push_back(folder_entry(deep + "/"));
    }
    std::string long_path = "Q";
    // Twenty parts of 200 bytes plus their slashes make a single path of more than 4000 bytes.
    for (int part = 0; part < 20; ++part) long_path += "/" + std::string(200, 'p');
    const std::vector<std::pair<std::string, std::vector<ArchiveEntry>>> packages = {
        {"2000 levels", chain}, {"a path of 4 KiB", {file_entry(long_path, "x")}}};
    for (const auto& [name, entries] : packages) {
        const std::string package = make_archive(entries);
        const auto started = std::chrono::steady_clock::now();
        auto extracted = extract_package(bytes_of(package), root());
        const auto took = std::chrono::steady_clock::now() - started;
        ASSERT_FALSE(extracted) << name;
        EXPECT_NE(extracted.error().find("the package holds a path"), std::string::npos) << name << ": " << extracted.error();
        // The refusal must come within a second under the default bounds, before the chain is
        // walked.
        EXPECT_LT(took, std::chrono::seconds(1)) << name;
        // Root is reset between packages so the second one starts from an empty folder.
        fs::remove_all(root());
        fs::create_directories(root());
    }
}

// A sparse file would be filled in on the way: its holes are refused, not
// written out as zeros.
TEST_F(PackageExtract, RefusesSparseFiles) {
    const fs::path staging = dir_.path() / "staging/Q";
    fs::create_directories(staging);
    write_text(staging / "quorvanta", "program");
    // truncate gives the file a size of 64 MiB with no data written. dd then writes three bytes at
    // the 32 MiB mark without truncating, and tar --sparse stores the file with its holes.
    ASSERT_EQ(run_tool({"truncate", "-s", "64M", (staging / "holes").string()}), 0);
    write_text(dir_.path() / "tail", "end");
    ASSERT_EQ(run_tool({"dd", "if=" + (dir_.path() / "tail").string(), "of=" + (staging / "holes").string(),
                        "bs=1", "seek=" + std::to_string(32 << 20), "conv=notrunc", "status=none"}),
              0);
    const fs::path package = dir_.path() / "sparse.tar.gz";
    ASSERT_EQ(run_tool({"tar", "--sparse", "-czf", package.string(), "-C", staging.parent_path().string(), "Q"}), 0);
    auto extracted = extract_package(bytes_of(read_text(package)), root());
    ASSERT_FALSE(extracted);
    // The message names the entry by its path with the leading folder removed.
    EXPECT_EQ(extracted.error(), "the package holds a sparse file: holes");
}

}  // namespace
}  // namespace qv::shell::updater

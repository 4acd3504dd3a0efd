// The Downloads and temporary folders under different environments.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "shell/platform/user_folders_linux.h"
#include "tests/support/temp_folder.h"

namespace qv::shell::platform {
namespace {

namespace fs = std::filesystem;

// Tests user_download_dir and system_temp_dir against a fake environment rather than the process's
// own. FakeEnv answers variable lookups from a map and the user-database home from an optional.
// The UserDirs fixture gives each test a fresh temp folder holding home/.config, with HOME
// pointing at home. The download tests write user-dirs.dirs where it should be read and check
// which folder comes back, falling back to home/Downloads. The temp tests check that TMPDIR is
// honoured only when it is absolute.
struct FakeEnv {
    std::map<std::string, std::string, std::less<>> vars;
    std::optional<std::string> passwd;

    // The lambdas capture this and read vars and passwd at each call, so the Environment must not
    // outlive this FakeEnv.
    Environment env() const {
        return Environment{[this](std::string_view name) -> std::optional<std::string> {
                               auto it = vars.find(name);
                               if (it == vars.end()) return std::nullopt;
                               return it->second;
                           },
                           [this] { return passwd; }};
    }
};

struct UserDirs : ::testing::Test {
    const qv::test_support::TempFolder temp{"qv-user-dirs"};
    // A reference into temp, which is declared first and so is built before root and home use it.
    const fs::path& root = temp.path();
    fs::path home = root / "home";
    FakeEnv fake;

    void SetUp() override {
        fs::create_directories(home / ".config");
        // Set for every test; the tests that want no home erase or blank it themselves.
        fake.vars["HOME"] = home.string();
    }
    // ofstream truncates, so each call leaves the file holding only the given text; an empty
    // config path means home/.config.
    void user_dirs(const std::string& text, const fs::path& config = {}) {
        fs::path dir = config.empty() ? home / ".config" : config;
        fs::create_directories(dir);
        std::ofstream(dir / "user-dirs.dirs") << text;
    }
};

TEST_F(UserDirs, DownloadFolderFromUserDirsFile) {
    struct Case {
        const char* file;
        fs::path expected;
    };
    // The last of two assignments wins, spaces around the key and the equals sign are allowed, and
    // escaped quotes inside the value are unescaped. An unquoted value, a commented line and the
    // XDG_DOWNLOAD_DIRS key all fall back to home/Downloads, as does an empty file.
    const Case cases[] = {
        {"# written by xdg-user-dirs-update\nXDG_DOWNLOAD_DIR=\"$HOME/Transferências\"\n", home / "Transferências"},
        {"XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOWNLOAD_DIR=\"/srv/downloads\"\n", "/srv/downloads"},
        {"XDG_DOWNLOAD_DIR=\"$HOME/a\"\nXDG_DOWNLOAD_DIR=\"$HOME/b\"\n", home / "b"},
        {"  XDG_DOWNLOAD_DIR = \"$HOME/With \\\"quote\\\"\"\n", home / "With \"quote\""},
        {"XDG_DOWNLOAD_DIR=\"$HOME/\"\n", home / "Downloads"},        // the home itself: not set
        {"XDG_DOWNLOAD_DIR=\"relative/dir\"\n", home / "Downloads"},  // not a valid value
        {"XDG_DOWNLOAD_DIR=$HOME/unquoted\n", home / "Downloads"},
        {"#XDG_DOWNLOAD_DIR=\"$HOME/commented\"\n", home / "Downloads"},
        {"XDG_DOWNLOAD_DIRS=\"$HOME/other\"\n", home / "Downloads"},
        {"", home / "Downloads"},
    };
    for (const Case& c : cases) {
        // Rewrites the same file, so each case sees only its own text.
        user_dirs(c.file);
        auto dir = user_download_dir(fake.env());
        ASSERT_TRUE(dir) << c.file;
        EXPECT_EQ(*dir, c.expected) << c.file;
    }
}

TEST_F(UserDirs, XdgConfigHomeIsWhereTheFileIsRead) {
    fs::path config = root / "xdg-config";
    // Files are written in both places, so the result shows which one is read once XDG_CONFIG_HOME
    // is set.
    user_dirs("XDG_DOWNLOAD_DIR=\"$HOME/FromXdg\"\n", config);
    user_dirs("XDG_DOWNLOAD_DIR=\"$HOME/FromDotConfig\"\n");
    fake.vars["XDG_CONFIG_HOME"] = config.string();
    EXPECT_EQ(user_download_dir(fake.env()).value(), home / "FromXdg");
}

TEST_F(UserDirs, NoFileMeansTheHomesDownloads) {
    EXPECT_EQ(user_download_dir(fake.env()).value(), home / "Downloads");
}

TEST_F(UserDirs, TheUserDatabaseStandsInForAnEmptyHome) {
    // An empty HOME counts as unset, so the user database's home is used instead.
    fake.vars["HOME"] = "";
    fake.passwd = (root / "pw-home").string();
    EXPECT_EQ(user_download_dir(fake.env()).value(), root / "pw-home" / "Downloads");
}

TEST_F(UserDirs, NoHomeAtAllIsAnError) {
    fake.vars.erase("HOME");
    fake.passwd.reset();
    auto dir = user_download_dir(fake.env());
    ASSERT_FALSE(dir);
    EXPECT_EQ(dir.error(), "could not find the home folder");
}

// TMPDIR unset gives /tmp, an absolute TMPDIR is taken as it is, and a relative one is ignored in
// favour of /tmp.
TEST_F(UserDirs, TemporaryFolder) {
    EXPECT_EQ(system_temp_dir(fake.env()), fs::path("/tmp"));
    fake.vars["TMPDIR"] = "/var/tmp/qv";
    EXPECT_EQ(system_temp_dir(fake.env()), fs::path("/var/tmp/qv"));
    fake.vars["TMPDIR"] = "relative";
    EXPECT_EQ(system_temp_dir(fake.env()), fs::path("/tmp"));
}

}  // namespace
}  // namespace qv::shell::platform

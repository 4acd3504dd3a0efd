// Download names, unique paths in a real folder, and the handler's two stages.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/unicode/unicode.h"
#include "program_fixture.h"
#include "src/downloads.h"
#include "src/service_origin.h"
#include "src/app_windows.h"
#include "tests/support/temp_folder.h"

namespace qv::program {
namespace {

namespace fs = std::filesystem;
using testing::ProgramShell;
using testing::url;

// Checks the download code: download_file_name cleans the shell's proposed name (or falls back to
// the URL's last path segment) into one the file system can hold; unique_download_path numbers
// that name until nothing in a real folder has it; handle_download handles the requested and
// finished stages. The name tests are pure tables. The path tests create files, folders and links
// in a TempFolder owned by the fixture. The handler tests also point HOME and XDG_CONFIG_HOME at
// that folder, so downloads land in its Downloads folder, and restore both variables afterwards.
struct NameCase {
    std::string url;
    std::string destination;
    std::string expected;
};

TEST(DownloadFileName, CleansTheNameByTheRules) {
    const std::string downloads = "/home/u/Downloads/";
    // Reserved characters and DEL and C1 controls each become one "_". Leading and trailing white
    // space is trimmed before leading dots are removed. Only the last component of the destination
    // counts: a bare folder, "/", "..", or an empty destination falls back to the URL's last
    // segment, still percent-encoded. A final "." takes the component before it. A bad UTF-8 byte
    // becomes U+FFFD.
    const NameCase cases[] = {
        {"https://s.example/a/report.pdf", downloads + "report.pdf", "report.pdf"},
        {"https://s.example/a/report.pdf", downloads + "report (1).pdf", "report (1).pdf"},
        {"https://s.example/x", downloads + "a:b?.pdf", "a_b_.pdf"},
        {"https://s.example/x", downloads + "\"*<>|\\.txt", "______.txt"},
        {"https://s.example/x", downloads + "\tname", "_name"},  // the tab is replaced, not trimmed
        {"https://s.example/x", downloads + "a\x7F" "b\xC2\x85" "c\xC2\x9F" "d", "a_b_c_d"},
        {"https://s.example/x", downloads + "..hidden", "hidden"},
        // A proposed name of dots and white space alone, however they
        // interleave, is "download": the URL's last segment does not stand in.
        {"https://s.example/x", downloads + " ... \xE3\x80\x80", "download"},
        {"https://s.example/files/", downloads + " ... \xE3\x80\x80", "download"},
        {"https://s.example/files/", downloads + ". . .", "download"},
        {"https://s.example/x", downloads + ".\xC2\xA0. \xE3\x80\x80.", "download"},
        {"https://s.example/report.pdf", downloads + "...", "download"},
        {"https://s.example/a/...", downloads + "...", "download"},
        // Trimming comes before the dots go, once each: a space after them stays.
        {"https://s.example/x", downloads + ". name", " name"},
        {"https://s.example/x", downloads + "  spaced.txt\xE3\x80\x80", "spaced.txt"},
        {"https://s.example/x", downloads + ".\xC2\xA0name", "\xC2\xA0name"},  // dots go after trimming
        {"https://s.example/files/my%20file.pdf", "", "my%20file.pdf"},
        // The bare download folder, as proposed for an empty suggested name.
        {"https://s.example/files/my%20file.pdf", downloads, "my%20file.pdf"},
        {"https://s.example/files/", downloads, "download"},
        {"https://s.example/files/my%20file.pdf", "/", "my%20file.pdf"},
        {"https://s.example/files/my%20file.pdf", downloads + "..", "my%20file.pdf"},
        {"https://s.example/files/my%20file.pdf", downloads + "a/.", "a"},
        {"https://s.example/files/", "", "download"},
        {"data:text/plain,hello", "", "download"},
        {"https://s.example/", "", "download"},
        {"https://s.example/x", downloads + "bad\xFF.txt", "bad\xEF\xBF\xBD.txt"},
    };
    // The URL and destination are streamed with each failure, because many rows share a URL.
    for (const auto& c : cases) {
        EXPECT_EQ(download_file_name(url(c.url), c.destination), c.expected) << c.url << " | " << c.destination;
    }
}

// Returns text concatenated `times` times, or an empty string for zero; the byte-length tests use
// it to build names of exact sizes.
std::string repeated(std::string_view text, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += text;
    return out;
}

TEST(DownloadFileName, KeepsTheFirst180CharactersLosingTheExtension) {
    // 180 characters that fit in 255 bytes: 60 of two bytes and 120 of one.
    const std::string long_name = repeated("é", 60) + repeated("a", 136) + ".pdf";
    // The proposal is 200 characters and 260 bytes. The first 180 characters take 240 bytes, so
    // the cut lands in the "a" run, and the last 16 of those and ".pdf" are dropped with no effort
    // to keep the extension.
    const std::string name = download_file_name(url("https://s.example/x"), "/d/" + long_name);
    EXPECT_EQ(unicode::count_scalar_values(name), 180u);
    EXPECT_EQ(name, std::string(unicode::cut_to_scalar_values(long_name, 180)));
}

// The file system holds 255 bytes in a name: the stem gives way, after a
// whole character, and the extension stays.
TEST(DownloadFileName, FitsIn255BytesCutAfterAWholeCharacter) {
    struct Case {
        const char* name;
        std::string suggested;
        std::string expected;
    };
    // "д" is two bytes, "中" three, the emoji four. Cyrillic row: 130×2+4 = 264 bytes; 125×2+4 =
    // 254 fits, while 126 would give 256. Four-byte row: 62×4+4 = 252 fits, 63 would give 256.
    // Three-byte row: 85×3 is exactly 255. When the part after the dot is too long, the name is
    // cut from its end: "a." plus 126 "д" is 254 bytes.
    const Case cases[] = {
        {"Cyrillic, 264 bytes", repeated("д", 130) + ".pdf", repeated("д", 125) + ".pdf"},
        {"three-byte characters, no extension", repeated("中", 100), repeated("中", 85)},
        {"four-byte characters", repeated("\xF0\x9F\x98\x80", 70) + ".txt", repeated("\xF0\x9F\x98\x80", 62) + ".txt"},
        {"an extension too long to keep", "a." + repeated("д", 150), "a." + repeated("д", 126)},
        {"exactly 255 bytes", repeated("д", 125) + "a.txt", repeated("д", 125) + "a.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = download_file_name(url("https://s.example/x"), "/d/" + c.suggested);
        EXPECT_EQ(name, c.expected);
        EXPECT_LE(name.size(), max_file_name_bytes);
        // An unchanged result from lossy_utf8 shows the cut never split a multi-byte character.
        EXPECT_EQ(unicode::lossy_utf8(name), name);
    }
}

class UniqueDownloadPath : public ::testing::Test {
protected:
    // The temporary stream writes and closes at the end of the statement, so the name exists
    // before the next call.
    void touch(const std::string& name) const { std::ofstream(folder_ / name) << "taken"; }

    const qv::test_support::TempFolder temp_{"qv-downloads"};
    // This binds to temp_'s path and works only because temp_ is declared first and so is
    // constructed first.
    const fs::path& folder_ = temp_.path();
};

TEST_F(UniqueDownloadPath, AFreeNameIsKept) {
    EXPECT_EQ(unique_download_path(folder_, "report.pdf"), folder_ / "report.pdf");
}

TEST_F(UniqueDownloadPath, TakenNamesAreNumberedBeforeTheLastDotFromTwo) {
    struct Case {
        std::vector<std::string> taken;
        std::string name;
        std::string expected;
    };
    // The number starts at 2 and goes before the last dot only. "archive.tar.gz" becomes
    // "archive.tar (2).gz". A leading dot does not mark an extension, so ".profile" gets the
    // number at the end, and a trailing dot stays after it. With "s.ext" and (2) to (4) taken, the
    // first free name is (5).
    const Case cases[] = {
        {{"report.pdf"}, "report.pdf", "report (2).pdf"},
        {{"s.ext", "s (2).ext", "s (3).ext", "s (4).ext"}, "s.ext", "s (5).ext"},
        {{"archive.tar.gz"}, "archive.tar.gz", "archive.tar (2).gz"},
        {{"README"}, "README", "README (2)"},
        {{"notes."}, "notes.", "notes (2)."},
        {{".profile"}, ".profile", ".profile (2)"},
    };
    for (const auto& c : cases) {
        // Files pile up across rows in one folder; the rows use distinct names, so earlier rows do
        // not change later results.
        for (const auto& name : c.taken) touch(name);
        EXPECT_EQ(unique_download_path(folder_, c.name), folder_ / c.expected) << c.name;
    }
}

TEST_F(UniqueDownloadPath, AFolderOrALinkCountsAsTakenToo) {
    fs::create_directory(folder_ / "photos");
    EXPECT_EQ(unique_download_path(folder_, "photos"), folder_ / "photos (2)");
    touch("target.txt");
    fs::create_symlink(folder_ / "target.txt", folder_ / "link.txt");
    EXPECT_EQ(unique_download_path(folder_, "link.txt"), folder_ / "link (2).txt");
    // A link to nothing takes its name as well: nothing could be written there.
    fs::create_symlink(folder_ / "gone.txt", folder_ / "dangling.txt");
    EXPECT_EQ(unique_download_path(folder_, "dangling.txt"), folder_ / "dangling (2).txt");
}

// The number goes in before the extension and the stem makes room for it;
// every name handed on can be written.
TEST_F(UniqueDownloadPath, NumberedNamesFitIn255Bytes) {
    struct Case {
        const char* name;
        std::vector<std::string> taken;
        std::string wanted;
        std::string expected;
    };
    const std::string cyrillic = repeated("д", 125) + ".pdf";  // 254 bytes
    // " (N)" adds four bytes for N under 10, and the stem loses whole characters to make room.
    // Cyrillic: 254+4 = 258 is too long, while 123×2+4+4 = 254 fits. 251 "a" + ".txt" is 255
    // bytes, so the stem drops to 247 to give 255 again. 85 "中" take 255 bytes, so 83×3+4 = 253
    // fits, while 84 would give 256.
    const Case cases[] = {
        {"a taken long name", {cyrillic}, cyrillic, repeated("д", 123) + " (2).pdf"},
        {"the first numbers taken as well",
         {repeated("a", 251) + ".txt", repeated("a", 247) + " (2).txt", repeated("a", 247) + " (3).txt"},
         repeated("a", 251) + ".txt", repeated("a", 247) + " (4).txt"},
        {"no extension", {repeated("中", 85)}, repeated("中", 85), repeated("中", 83) + " (2)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& name : c.taken) touch(name);
        const fs::path path = unique_download_path(folder_, c.wanted);
        EXPECT_EQ(path, folder_ / c.expected);
        // Writing the file proves the operating system accepts the name's length, not just that it
        // compares equal.
        EXPECT_TRUE(std::ofstream(path) << "written") << path;
    }
}

TEST_F(UniqueDownloadPath, PastTheNumberedNamesTheProcessIdNameIsUsedAndNeverAnExistingFile) {
    touch("r.txt");
    // With "r.txt" and every name from (2) to (999) taken, the next call uses the process-id form
    // instead of trying (1000).
    for (int i = 2; i <= 999; ++i) touch("r (" + std::to_string(i) + ").txt");
    const std::string pid = std::to_string(::getpid());
    EXPECT_EQ(unique_download_path(folder_, "r.txt"), folder_ / ("r-" + pid + ".txt"));

    touch("r-" + pid + ".txt");
    const fs::path next = unique_download_path(folder_, "r.txt");
    EXPECT_FALSE(fs::exists(next)) << next;
    // When the process-id name is also taken, "-2" is added to it before the extension, and the
    // result must not exist.
    EXPECT_EQ(next, folder_ / ("r-" + pid + "-2.txt"));
}

// --- the handler ---------------------------------------------------------------------------

class DownloadHandler : public UniqueDownloadPath {
protected:
    // The old values are kept as nullopt when a variable is unset, so TearDown can remove it
    // instead of setting it empty. The Downloads folder is created because the handler is expected
    // to use HOME/Downloads.
    void SetUp() override {
        UniqueDownloadPath::SetUp();
        saved_home_ = std::getenv("HOME") ? std::optional<std::string>(std::getenv("HOME")) : std::nullopt;
        saved_config_ = std::getenv("XDG_CONFIG_HOME") ? std::optional<std::string>(std::getenv("XDG_CONFIG_HOME"))
                                                       : std::nullopt;
        ::setenv("HOME", folder_.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (folder_ / "config").c_str(), 1);
        fs::create_directories(folder_ / "Downloads");
    }
    void TearDown() override {
        restore("HOME", saved_home_);
        restore("XDG_CONFIG_HOME", saved_config_);
        // The variables are restored before the base TearDown removes the folder they point into.
        UniqueDownloadPath::TearDown();
    }
    // Sets the variable back to its saved value, or unsets it if it was unset before SetUp.
    static void restore(const char* name, const std::optional<std::string>& value) {
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }

    ProgramShell shell_;
    std::optional<std::string> saved_home_;
    std::optional<std::string> saved_config_;
};

TEST_F(DownloadHandler, TheRequestedStageGetsAUniquePathInTheDownloadsFolder) {
    std::ofstream(folder_ / "Downloads" / "a_b.pdf") << "taken";
    shell::DownloadStage stage = shell::DownloadRequested{url("https://s.example/x"), "/proposed/a:b.pdf"};
    EXPECT_TRUE(handle_download(shell_.handle(), stage));
    // "a:b.pdf" is cleaned to "a_b.pdf", which is taken, so the handler writes "a_b (2).pdf" back
    // into the stage it was passed by reference.
    EXPECT_EQ(std::get<shell::DownloadRequested>(stage).destination, folder_ / "Downloads" / "a_b (2).pdf");
    EXPECT_TRUE(shell_.notifications->shown().empty());
}

// The backend may need part of the 255 bytes for itself while it writes.
TEST_F(DownloadHandler, TheNameFitsWhatTheBackendCanWrite) {
    const std::string taken = repeated("д", 120) + ".pdf";  // 244 bytes
    std::ofstream(folder_ / "Downloads" / taken) << "taken";
    for (const std::size_t limit : {std::size_t{255}, std::size_t{244}}) {
        SCOPED_TRACE(limit);
        shell::DownloadStage stage =
            shell::DownloadRequested{url("https://s.example/x"), "/proposed/" + repeated("д", 130) + ".pdf", limit};
        EXPECT_TRUE(handle_download(shell_.handle(), stage));
        // The taken name is 120×2+4 = 244 bytes. At a 255-byte limit the 264-byte proposal is cut
        // to 125 characters (254 bytes), which is free. At 244 it is cut to 120 characters, which
        // is exactly the taken name, so " (2)" costs two more characters: 118×2+8 = 244.
        const std::string expected = limit == 255 ? repeated("д", 125) + ".pdf" : repeated("д", 118) + " (2).pdf";
        EXPECT_EQ(std::get<shell::DownloadRequested>(stage).destination, folder_ / "Downloads" / expected);
    }
}

TEST_F(DownloadHandler, TheShellAsksTheHandlerOfTheWindow) {
    ASSERT_TRUE(create_app_window(shell_.handle(), "main", url(testing::base_url().href()), std::nullopt));
    shell::DownloadStage stage = shell::DownloadRequested{url("https://s.example/files/r.csv"), ""};
    // The fake forwards the request to the handler of the window "main"; the empty proposed name
    // falls back to the URL's "r.csv".
    EXPECT_TRUE(shell_.fake->request_download("main", stage));
    EXPECT_EQ(std::get<shell::DownloadRequested>(stage).destination, folder_ / "Downloads" / "r.csv");
}

TEST_F(DownloadHandler, TheFinishedStageTellsTheUser) {
    shell::DownloadStage done = shell::DownloadFinished{url("https://s.example/r.csv"), std::nullopt, true};
    EXPECT_TRUE(handle_download(shell_.handle(), done));
    shell::DownloadStage named =
        shell::DownloadFinished{url("https://s.example/r.csv"), fs::path("/d/relatório.csv"), true};
    EXPECT_TRUE(handle_download(shell_.handle(), named));
    shell::DownloadStage failed = shell::DownloadFinished{url("https://s.example/r.csv"), std::nullopt, false};
    EXPECT_TRUE(handle_download(shell_.handle(), failed));

    // A requested stage shows nothing; each finished stage shows one notification. The body is
    // empty without a path, holds only the file name (no folder) with one, and has a fixed text on
    // failure.
    const auto shown = shell_.notifications->shown();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].title, "Transferência concluída");
    EXPECT_EQ(shown[0].body, "");
    EXPECT_EQ(shown[1].title, "Transferência concluída");
    EXPECT_EQ(shown[1].body, "relatório.csv");
    EXPECT_EQ(shown[2].title, "Transferência falhou");
    EXPECT_EQ(shown[2].body, "Tente novamente.");
}

}  // namespace
}  // namespace qv::program

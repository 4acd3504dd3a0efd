/*
 * Tests reading an update service's release record from JSON and choosing the download for this
 * platform. Table-driven cases feed JSON text to read_release_record and check either the
 * normalised version or a refusal. A second table feeds records to release_download with the
 * platform keys ordered from most to least specific. A small test checks how parse_rfc3339
 * converts a timestamp to UTC.
 */
#include <gtest/gtest.h>

#include "shell/updater/release_record.h"

namespace qv::shell::updater {
namespace {

// Ordered most specific first, the same order release_platform_keys gives for linux, x86_64 and
// app.
const std::vector<std::string> keys{"linux-x86_64-app", "linux-x86_64"};

// nlohmann::json::parse throws on malformed text, so every case must be valid JSON and only the
// record rules are tested.
Result<ReleaseRecord> read(const char* json) { return read_release_record(nlohmann::json::parse(json)); }

struct RecordCase {
    const char* name;
    const char* json;
    const char* version;  // nullptr: the record is invalid
};

class ReleaseRecordRules : public ::testing::TestWithParam<RecordCase> {};

TEST_P(ReleaseRecordRules, ReadsOrRefuses) {
    const auto& c = GetParam();
    auto record = read(c.json);
    if (!c.version) {
        EXPECT_FALSE(record) << c.name;
        return;
    }
    ASSERT_TRUE(record) << c.name << ": " << record.error();
    // The comparison uses the version after leading lowercase v's are stripped, so vvv1.0.0 reads
    // as 1.0.0.
    EXPECT_EQ(record->version.to_string(), c.version) << c.name;
}

// The cases fix these rules. A record carries version or its alias name, but not both, and only
// lowercase v prefixes are stripped. url and signature are required at the top level unless
// platforms is an object holding them, and url must be absolute. A non-null pub_date needs both a
// time and a zone, may carry a fraction or a leap second 60, and must name a real day of its
// month. Unknown keys are ignored.
INSTANTIATE_TEST_SUITE_P(
    Records, ReleaseRecordRules,
    ::testing::Values(
        RecordCase{"plain", R"({"version":"1.2.3","url":"https://x.example/p","signature":"s"})", "1.2.3"},
        RecordCase{"one v", R"({"version":"v1.0.0","url":"https://x.example/p","signature":"s"})", "1.0.0"},
        RecordCase{"several v", R"({"version":"vvv1.0.0","url":"https://x.example/p","signature":"s"})", "1.0.0"},
        RecordCase{"upper V is not stripped", R"({"version":"V1.0.0","url":"https://x.example/p","signature":"s"})", nullptr},
        RecordCase{"name alias", R"({"name":"2.0.0-beta.1+b7","url":"https://x.example/p","signature":"s"})", "2.0.0-beta.1+b7"},
        RecordCase{"version and name", R"({"version":"1.0.0","name":"1.0.0","url":"https://x.example/p","signature":"s"})", nullptr},
        RecordCase{"no version", R"({"url":"https://x.example/p","signature":"s"})", nullptr},
        RecordCase{"not semver", R"({"version":"1.0","url":"https://x.example/p","signature":"s"})", nullptr},
        RecordCase{"version not a string", R"({"version":1,"url":"https://x.example/p","signature":"s"})", nullptr},
        RecordCase{"no signature without platforms", R"({"version":"1.0.0","url":"https://x.example/p"})", nullptr},
        RecordCase{"no url without platforms", R"({"version":"1.0.0","signature":"s"})", nullptr},
        RecordCase{"null platforms needs url", R"({"version":"1.0.0","platforms":null,"signature":"s"})", nullptr},
        RecordCase{"relative url", R"({"version":"1.0.0","url":"/p","signature":"s"})", nullptr},
        RecordCase{"platforms without top-level url",
                   R"({"version":"1.0.0","platforms":{"linux-x86_64":{"url":"https://x.example/p","signature":"s"}}})", "1.0.0"},
        RecordCase{"platform entry without signature",
                   R"({"version":"1.0.0","platforms":{"linux-x86_64":{"url":"https://x.example/p"}}})", nullptr},
        RecordCase{"platforms not an object", R"({"version":"1.0.0","platforms":[]})", nullptr},
        RecordCase{"pub_date with Z and fraction",
                   R"({"version":"1.0.0","pub_date":"2026-02-28T23:59:60.25Z","url":"https://x.example/p","signature":"s"})", "1.0.0"},
        RecordCase{"pub_date with offset",
                   R"({"version":"1.0.0","pub_date":"2024-02-29t10:00:00-03:30","url":"https://x.example/p","signature":"s"})", "1.0.0"},
        RecordCase{"pub_date null", R"({"version":"1.0.0","pub_date":null,"url":"https://x.example/p","signature":"s"})", "1.0.0"},
        RecordCase{"pub_date not a day of that month",
                   R"({"version":"1.0.0","pub_date":"2025-02-29T10:00:00Z","url":"https://x.example/p","signature":"s"})", nullptr},
        RecordCase{"pub_date without zone",
                   R"({"version":"1.0.0","pub_date":"2025-01-01T10:00:00","url":"https://x.example/p","signature":"s"})", nullptr},
        RecordCase{"pub_date date only",
                   R"({"version":"1.0.0","pub_date":"2025-01-01","url":"https://x.example/p","signature":"s"})", nullptr},
        RecordCase{"notes of another type", R"({"version":"1.0.0","notes":5,"url":"https://x.example/p","signature":"s"})", nullptr},
        RecordCase{"other keys ignored", R"({"version":"1.0.0","extra":{"a":1},"url":"https://x.example/p","signature":"s"})", "1.0.0"},
        RecordCase{"not an object", R"(["1.0.0"])", nullptr}),
    [](const auto& param_info) {
        // Case names contain spaces and dashes, which gtest parameter names cannot hold, so every
        // non-alphanumeric character becomes an underscore.
        std::string name = param_info.param.name;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    });

TEST(Rfc3339, ConvertsToUtc) {
    // Worked example: 01:00 at +01:00 is midnight UTC one day after the epoch, which is 86400
    // seconds. The offset is kept as 60 minutes.
    auto ts = parse_rfc3339("1970-01-02T01:00:00+01:00");
    ASSERT_TRUE(ts);
    EXPECT_EQ(ts->unix_seconds, 86400);
    EXPECT_EQ(ts->offset_minutes, 60);
    auto fraction = parse_rfc3339("2000-03-01T00:00:00.5Z");
    ASSERT_TRUE(fraction);
    EXPECT_EQ(fraction->unix_seconds, 951868800);
    // The .5 fraction goes into nanoseconds as 500000000 and leaves the seconds unchanged.
    EXPECT_EQ(fraction->nanoseconds, 500000000u);
}

struct DownloadCase {
    const char* name;
    const char* record;
    const char* url;  // nullptr: no entry for this platform
};

class ReleaseDownload : public ::testing::TestWithParam<DownloadCase> {};

TEST_P(ReleaseDownload, TakesTheFirstPlatformKeyOrTheTopLevel) {
    const auto& c = GetParam();
    auto record = read(c.record);
    ASSERT_TRUE(record) << record.error();
    auto entry = release_download(*record, keys);
    if (!c.url) {
        ASSERT_FALSE(entry);
        // When nothing matches, the error lists every key tried, in order, each quoted with
        // backticks.
        EXPECT_NE(entry.error().find("`linux-x86_64-app` or `linux-x86_64`"), std::string::npos) << entry.error();
        return;
    }
    ASSERT_TRUE(entry) << entry.error();
    EXPECT_EQ(entry->url.href(), c.url);
    // Each record's signature is "sig " plus its URL path without the slash, which proves the
    // signature came from the same entry as the URL.
    EXPECT_EQ(entry->signature, "sig " + std::string(entry->url.path().substr(1)));
}

// When platforms is present it is the only source. platforms_win_over_top_level has a valid
// top-level url yet no matching key, so it finds nothing. The top-level url is used only when
// platforms is absent.
INSTANTIATE_TEST_SUITE_P(
    Platforms, ReleaseDownload,
    ::testing::Values(
        DownloadCase{"installer_kind_first", R"({"version":"1.0.0","platforms":{
            "linux-x86_64":{"url":"https://x.example/plain","signature":"sig plain"},
            "linux-x86_64-app":{"url":"https://x.example/app","signature":"sig app"}}})", "https://x.example/app"},
        DownloadCase{"target_and_arch", R"({"version":"1.0.0","platforms":{
            "linux-x86_64":{"url":"https://x.example/plain","signature":"sig plain"}}})", "https://x.example/plain"},
        DownloadCase{"other_platforms_only", R"({"version":"1.0.0","platforms":{
            "darwin-x86_64":{"url":"https://x.example/p","signature":"sig p"}}})", nullptr},
        DownloadCase{"platforms_win_over_top_level", R"({"version":"1.0.0","url":"https://x.example/top","signature":"sig top",
            "platforms":{"darwin-x86_64-app":{"url":"https://x.example/p","signature":"sig p"}}})", nullptr},
        DownloadCase{"top_level", R"({"version":"1.0.0","url":"https://x.example/top","signature":"sig top"})", "https://x.example/top"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace qv::shell::updater

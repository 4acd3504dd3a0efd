#pragma once
// The release record that the update endpoint answers with.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result/result.h"
#include "base/semver/semver.h"
#include "base/url/url.h"
#include "shell/updater/rfc3339.h"

namespace qv::shell::updater {

struct ReleasePlatformEntry {
    Url url;
    std::string signature;
};

struct ReleaseRecord {
    SemVer version;
    std::optional<std::string> notes;
    std::optional<std::string> pub_date;  // as written; it parsed as RFC 3339
    std::optional<Timestamp> published;
    std::optional<std::map<std::string, ReleasePlatformEntry>> platforms;
    std::optional<Url> url;
    std::optional<std::string> signature;
};

// Reads a record: "version" (or its alias "name", not both) with every leading
// "v" removed, then SemVer; optional "notes" and "pub_date" (RFC 3339);
// "platforms", or else both "url" and "signature". Other keys are ignored.
Result<ReleaseRecord> read_release_record(const nlohmann::json& json);

// The package to fetch: the entry of the first platform key the record holds,
// or the top-level url and signature when it has no "platforms".
Result<ReleasePlatformEntry> release_download(const ReleaseRecord& record, const std::vector<std::string>& keys);

}  // namespace qv::shell::updater

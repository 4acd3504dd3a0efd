/*
 * Validates the update endpoint's JSON into a ReleaseRecord and picks the package to download from
 * it. read_release_record reads fields in a fixed order (version, notes, pub_date, url, signature,
 * platforms) and returns the first problem it meets, prefixed with "the release JSON is invalid".
 * release_download then uses the platforms map when the record has one. Otherwise it uses the
 * top-level url and signature, which the reader required in that case.
 */
#include "shell/updater/release_record.h"

namespace qv::shell::updater {

namespace {

Error invalid_record(std::string reason) { return fail("the release JSON is invalid: " + std::move(reason)); }

// A key that is absent or null reads as none; any other non-string is invalid.
Result<std::optional<std::string>> optional_string(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::optional<std::string>{};
    if (!it->is_string()) return invalid_record(std::string("`") + key + "` must be a string");
    return std::optional<std::string>{it->get<std::string>()};
}

Result<Url> absolute_url(const std::string& text, const char* key) {
    auto url = Url::parse(text);
    // The parser's own error text follows the key name in the message.
    if (!url) return invalid_record(std::string("`") + key + "` is not an absolute URL: " + url.error());
    return url;
}

Result<SemVer> release_version(const nlohmann::json& object) {
    const bool has_version = object.contains("version");
    const bool has_name = object.contains("name");
    if (has_version && has_name) return invalid_record("both `version` and its alias `name` are present");
    if (!has_version && !has_name) return invalid_record("missing field `version`");
    const auto& value = object.at(has_version ? "version" : "name");
    if (!value.is_string()) return invalid_record("`version` must be a string");
    std::string_view text = value.get_ref<const std::string&>();
    while (!text.empty() && text.front() == 'v') text.remove_prefix(1);
    // Every leading 'v' was stripped above, so "vv1.2.3" is parsed as "1.2.3".
    auto version = SemVer::parse(text);
    if (!version) return invalid_record(version.error());
    return version;
}

Result<ReleasePlatformEntry> platform_entry(const std::string& key, const nlohmann::json& value) {
    if (!value.is_object()) return invalid_record("platform `" + key + "` must be an object");
    auto url = value.find("url");
    auto signature = value.find("signature");
    // Both fields are required in every entry, and other keys inside an entry are ignored.
    if (url == value.end() || !url->is_string()) return invalid_record("platform `" + key + "` lacks a `url` string");
    if (signature == value.end() || !signature->is_string())
        return invalid_record("platform `" + key + "` lacks a `signature` string");
    auto parsed = absolute_url(url->get<std::string>(), "url");
    if (!parsed) return std::move(parsed).take_error();
    return ReleasePlatformEntry{std::move(*parsed), signature->get<std::string>()};
}

}  // namespace

Result<ReleaseRecord> read_release_record(const nlohmann::json& json) {
    if (!json.is_object()) return invalid_record("expected an object");
    ReleaseRecord record;

    auto version = release_version(json);
    if (!version) return std::move(version).take_error();
    record.version = std::move(*version);

    auto notes = optional_string(json, "notes");
    if (!notes) return std::move(notes).take_error();
    record.notes = std::move(*notes);

    auto pub_date = optional_string(json, "pub_date");
    if (!pub_date) return std::move(pub_date).take_error();
    // The text and its Timestamp are stored together only when the date parses; a date that does
    // not parse rejects the whole record.
    if (*pub_date) {
        auto published = parse_rfc3339(**pub_date);
        if (!published) return invalid_record(published.error());
        record.pub_date = std::move(*pub_date);
        record.published = *published;
    }

    auto url = optional_string(json, "url");
    if (!url) return std::move(url).take_error();
    if (*url) {
        // A top-level url is checked even when platforms is present, although release_download
        // will not use it then.
        auto parsed = absolute_url(**url, "url");
        if (!parsed) return std::move(parsed).take_error();
        record.url = std::move(*parsed);
    }
    auto signature = optional_string(json, "signature");
    if (!signature) return std::move(signature).take_error();
    record.signature = std::move(*signature);

    auto platforms = json.find("platforms");
    // A null platforms counts as absent, so the top-level url and signature become required.
    if (platforms != json.end() && !platforms->is_null()) {
        if (!platforms->is_object()) return invalid_record("`platforms` must be an object");
        std::map<std::string, ReleasePlatformEntry> entries;
        for (const auto& [key, value] : platforms->items()) {
            auto entry = platform_entry(key, value);
            if (!entry) return std::move(entry).take_error();
            entries.emplace(key, std::move(*entry));
        }
        record.platforms = std::move(entries);
    } else {
        // These checks run after the optional url was parsed, so a url that is present but bad
        // reports its own error first.
        if (!record.url) return invalid_record("missing field `url`");
        if (!record.signature) return invalid_record("missing field `signature`");
    }
    return record;
}

Result<ReleasePlatformEntry> release_download(const ReleaseRecord& record, const std::vector<std::string>& keys) {
    // Precondition: a record without platforms has url and signature set, as read_release_record
    // guarantees for what it returns.
    if (!record.platforms) return ReleasePlatformEntry{*record.url, *record.signature};
    // Keys are tried in the given order, so the most specific key present wins and its entry is
    // returned as a copy.
    for (const auto& key : keys) {
        if (auto it = record.platforms->find(key); it != record.platforms->end()) return it->second;
    }
    std::string names;
    // With keys {"linux-x86_64-app", "linux-x86_64"} the message reads "`linux-x86_64-app` or
    // `linux-x86_64`".
    for (const auto& key : keys) names += (names.empty() ? "`" : " or `") + key + "`";
    return fail("the platform " + names + " was not found in the response `platforms` object");
}

}  // namespace qv::shell::updater

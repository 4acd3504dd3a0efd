/*
 * Converts between the parser's UrlRecord and Url, which stores the href string plus the offsets
 * of its components. serialise writes the components in order and records each offset as it goes.
 * record_of reads them back through Url's accessors, so a setter can take a record, change one
 * field and serialise it again.
 */
#include <cstdint>
#include <string>

#include "base/text/split.h"
#include "base/url/record.h"

namespace qv {

// https://url.spec.whatwg.org/#concept-url-serializer
Result<Url> UrlParser::serialise(const url::UrlRecord& record) {
    Url url;
    std::string& out = url.href_;
    // This estimate covers the texts plus room for separators and is only a reservation. The limit
    // check below keeps every offset within uint32_t.
    std::size_t size = record.scheme.size() + record.username.size() + record.password.size() + record.host.size() + 16;
    for (const auto& segment : record.path) size += segment.size() + 1;
    if (record.query) size += record.query->size() + 1;
    if (record.fragment) size += record.fragment->size() + 1;
    if (size > UINT32_MAX) return fail("URLs more than 4 GB are not supported");
    out.reserve(size);

    out += record.scheme;
    out += ':';
    url.protocol_end_ = static_cast<std::uint32_t>(out.size());
    // Without a host, the username end and host start both equal the scheme end, so username() and
    // host() stay empty.
    url.username_end_ = url.protocol_end_;
    url.host_start_ = url.protocol_end_;
    if (record.has_host()) {
        out += "//";
        if (record.includes_credentials()) {
            out += record.username;
            url.username_end_ = static_cast<std::uint32_t>(out.size());
            if (!record.password.empty()) {
                out += ':';
                out += record.password;
            }
            out += '@';
        } else {
            // With no credentials, the username end equals the host start, which password() reads
            // as having no password.
            url.username_end_ = static_cast<std::uint32_t>(out.size());
        }
        url.host_start_ = static_cast<std::uint32_t>(out.size());
        out += record.host;
    }
    // host_end_ is set before the port is written, so the host text excludes ":port".
    url.host_end_ = static_cast<std::uint32_t>(out.size());
    if (record.port) {
        out += ':';
        out += std::to_string(*record.port);
    }
    if (record.opaque_path) {
        url.path_start_ = static_cast<std::uint32_t>(out.size());
        out += record.path[0];
    } else {
        // "/." keeps a path that starts with an empty segment from reading as a host.
        if (!record.has_host() && record.path.size() > 1 && record.path[0].empty()) out += "/.";
        url.path_start_ = static_cast<std::uint32_t>(out.size());
        for (const auto& segment : record.path) {
            out += '/';
            out += segment;
        }
    }
    if (record.query) {
        url.query_start_ = static_cast<std::uint32_t>(out.size());
        out += '?';
        out += *record.query;
    }
    if (record.fragment) {
        url.fragment_start_ = static_cast<std::uint32_t>(out.size());
        out += '#';
        out += *record.fragment;
    }
    url.port_ = record.port;
    url.host_kind_ = record.host_kind;
    url.opaque_path_ = record.opaque_path;
    return url;
}

url::UrlRecord UrlParser::record_of(const Url& url) {
    url::UrlRecord record;
    record.scheme = url.scheme();
    record.username = url.username();
    record.password = url.password();
    record.host_kind = url.host_kind_;
    if (auto host = url.host()) record.host = *host;
    record.port = url.port_;
    record.opaque_path = url.opaque_path_;
    std::string_view path = url.path();
    if (url.opaque_path_) {
        // An opaque path is kept as one segment holding the whole text.
        record.path.emplace_back(path);
    } else if (!path.empty()) {
        path.remove_prefix(1);  // every segment starts with "/"
        // Dropping the first slash turns "//a" into "/a", so splitting on '/' yields one piece per
        // segment the serialiser wrote.
        for (std::string_view segment : text::split(path, '/')) record.path.emplace_back(segment);
    }
    if (auto query = url.query()) record.query.emplace(*query);
    if (auto fragment = url.fragment()) record.fragment.emplace(*fragment);
    return record;
}

}  // namespace qv

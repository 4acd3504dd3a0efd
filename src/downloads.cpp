#include "src/downloads.h"

#include <optional>
#include <system_error>
#include <vector>

#include <unistd.h>

#include "base/text/split.h"
#include "base/unicode/unicode.h"
#include "src/notifications.h"

namespace qv::program {
namespace {

namespace fs = std::filesystem;

// The last component of a path, none when it ends in ".." or is a root;
// empty and "." components do not count, as in a path's file-name lookup.
std::optional<std::string> file_name_component(const fs::path& path) {
    std::string_view last;
    for (std::string_view component : text::split(path.native(), '/')) {
        if (!component.empty() && component != ".") last = component;
    }
    if (last.empty() || last == "..") return std::nullopt;
    return unicode::lossy_utf8(last);
}

// The last segment of the URL's path as written; none for an opaque path.
std::string last_path_segment(const Url& url) {
    if (url.has_opaque_path()) return {};
    const std::string_view path = url.path();
    const std::size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

bool is_replaced_in_file_names(char32_t c) {
    switch (c) {
        case U'"': case U'*': case U'/': case U':': case U'<': case U'>': case U'?': case U'\\': case U'|':
            return true;
        default:
            return c <= 0x1F || (c >= 0x7F && c <= 0x9F);
    }
}

// Replaces each character of the replaced set by "_"; the text is UTF-8.
std::string replace_unsafe_characters(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (std::size_t pos = 0; pos < name.size();) {
        const std::size_t start = pos;
        if (is_replaced_in_file_names(unicode::next_scalar_value(name, pos))) {
            out += '_';
        } else {
            out.append(name.substr(start, pos - start));
        }
    }
    return out;
}

bool something_exists_at(const fs::path& path) {
    std::error_code error;
    (void)fs::status(path, error);  // follows symbolic links, like a metadata lookup
    return !error;
}

std::string finished_body(const std::optional<fs::path>& path) {
    if (!path) return {};
    return file_name_component(*path).value_or(std::string());
}

// Nothing but white space and dots, however they interleave, is no name.
bool only_dots_and_white_space(std::string_view name) {
    for (std::string_view rest = unicode::trim_white_space(name); !rest.empty();
         rest = unicode::trim_white_space(rest.substr(1))) {
        if (rest.front() != '.') return false;
    }
    return true;
}

}  // namespace

std::string download_file_name(const Url& url, const fs::path& destination) {
    std::string name = file_name_component(destination).value_or(std::string());
    if (name.empty()) name = last_path_segment(url);
    if (name.empty()) name = fallback_download_name;
    name = replace_unsafe_characters(name);
    std::string_view cleaned = unicode::trim_white_space(name);
    while (!cleaned.empty() && cleaned.front() == '.') cleaned.remove_prefix(1);
    // NOTE: trimming and dropping the leading dots once each can leave a name
    // like " . ." from ". . ."; such a name is refused like an empty one.
    if (only_dots_and_white_space(cleaned)) return std::string(fallback_download_name);
    return std::string(unicode::cut_to_scalar_values(cleaned, max_download_name_chars));
}

fs::path unique_download_path(const fs::path& folder, std::string_view name) {
    fs::path candidate = folder / name;
    if (!something_exists_at(candidate)) return candidate;

    std::string_view stem = name;
    std::string_view extension;
    const std::size_t dot = name.rfind('.');
    if (dot != std::string_view::npos && dot != 0) {
        stem = name.substr(0, dot);
        extension = name.substr(dot);
    }
    auto numbered = [&](std::string_view infix) {
        std::string file(stem);
        file += infix;
        file += extension;
        return folder / file;
    };
    for (int i = 2; i <= 999; ++i) {
        candidate = numbered(" (" + std::to_string(i) + ")");
        if (!something_exists_at(candidate)) return candidate;
    }
    // NOTE: past the numbered names, the process-id name is checked too and
    // numbered on when taken, so that no existing file is ever handed on.
    const std::string pid = std::to_string(::getpid());
    candidate = numbered("-" + pid);
    for (std::uint64_t i = 2; something_exists_at(candidate); ++i) {
        candidate = numbered("-" + pid + "-" + std::to_string(i));
    }
    return candidate;
}

bool handle_download(const shell::ShellHandle& handle, shell::DownloadStage& stage) {
    if (auto* requested = std::get_if<shell::DownloadRequested>(&stage)) {
        const std::string name = download_file_name(requested->url, requested->destination);
        auto downloads = handle.download_dir();
        const fs::path folder = downloads ? std::move(downloads).value() : handle.temp_dir();
        requested->destination = unique_download_path(folder, name);
        return true;
    }
    const auto& finished = std::get<shell::DownloadFinished>(stage);
    if (finished.success) {
        show_notification(handle, "Transferência concluída", finished_body(finished.path));
    } else {
        show_notification(handle, "Transferência falhou", "Tente novamente.");
    }
    return true;
}

}  // namespace qv::program

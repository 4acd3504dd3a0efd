#include "src/downloads.h"

#include <algorithm>
#include <optional>
#include <system_error>
#include <vector>

#include "base/text/split.h"
#include "base/unicode/unicode.h"
#include "shell/platform/process_id.h"
#include "src/notifications.h"

namespace qv::program {
namespace {

namespace fs = std::filesystem;

// The last component of a path, none when it ends in ".." or is a root;
// "." components do not count, as in a path's file-name lookup.
// NOTE: a path that ends in "/" names a folder and has no file name here (a
// file-name lookup would give the folder's name): the engine proposes the
// bare download folder when it has no name to suggest.
std::optional<std::string> file_name_component(const fs::path& path) {
    std::string_view last;
    for (std::string_view component : text::split(path.native(), '/')) {
        if (component != ".") last = component;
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

// NOTE: the link itself is looked up, not what it points at: a dangling
// symbolic link takes its name too (the engine would fail to write there).
bool something_exists_at(const fs::path& path) {
    std::error_code error;
    (void)fs::symlink_status(path, error);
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

// The replaced characters become "_", white space goes from both ends, then
// every leading "."; empty when nothing usable is left.
std::string clean_file_name(std::string_view source) {
    const std::string replaced = replace_unsafe_characters(source);
    std::string_view cleaned = unicode::trim_white_space(replaced);
    while (!cleaned.empty() && cleaned.front() == '.') cleaned.remove_prefix(1);
    // NOTE: trimming and dropping the leading dots once each can leave a name
    // like " . ." from ". . ."; such a name is refused like an empty one.
    if (only_dots_and_white_space(cleaned)) return {};
    return std::string(cleaned);
}

// The longest start of `utf8` of at most `bytes` bytes that ends on a whole
// character.
std::string_view cut_to_bytes(std::string_view utf8, std::size_t bytes) {
    std::size_t end = 0;
    for (std::size_t pos = 0; pos < utf8.size();) {
        (void)unicode::next_scalar_value(utf8, pos);
        if (pos > bytes) break;
        end = pos;
    }
    return utf8.substr(0, end);
}

}  // namespace

NameParts split_extension(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {name, {}};
    return {name.substr(0, dot), name.substr(dot)};
}

std::string fitted_file_name(std::string_view stem, std::string_view infix, std::string_view extension,
                             std::size_t max_bytes) {
    // An extension that leaves no room for a character of the stem is cut
    // with it, as part of one plain name.
    constexpr std::size_t longest_character = 4;
    if (infix.size() + extension.size() + longest_character > max_bytes) {
        const std::string whole = std::string(stem) + std::string(extension);
        return std::string(cut_to_bytes(whole, max_bytes - std::min(infix.size(), max_bytes))) + std::string(infix);
    }
    std::string name(cut_to_bytes(stem, max_bytes - infix.size() - extension.size()));
    name += infix;
    name += extension;
    return name;
}

std::string download_file_name(const Url& url, const fs::path& destination, std::size_t max_bytes) {
    // The first source that is not empty is the name, whatever is left of it
    // once cleaned: a proposed name of only dots and white space becomes
    // "download", not the URL's segment.
    std::string source = file_name_component(destination).value_or(std::string());
    if (source.empty()) source = last_path_segment(url);
    const std::string name = clean_file_name(source);
    if (name.empty()) return std::string(fallback_download_name);
    const NameParts parts = split_extension(unicode::cut_to_scalar_values(name, max_download_name_chars));
    return fitted_file_name(parts.stem, "", parts.extension, max_bytes);
}

fs::path unique_download_path(const fs::path& folder, std::string_view name, std::size_t max_bytes) {
    const NameParts parts = split_extension(name);
    auto numbered = [&](const std::string& infix) {
        return folder / fitted_file_name(parts.stem, infix, parts.extension, max_bytes);
    };
    fs::path candidate = numbered("");
    if (!something_exists_at(candidate)) return candidate;
    for (int i = 2; i <= 999; ++i) {
        candidate = numbered(" (" + std::to_string(i) + ")");
        if (!something_exists_at(candidate)) return candidate;
    }
    // NOTE: past the numbered names, the process-id name is checked too and
    // numbered on when taken, so that no existing file is ever handed on.
    const std::string pid = std::to_string(shell::platform::process_id());
    candidate = numbered("-" + pid);
    for (std::uint64_t i = 2; something_exists_at(candidate); ++i) {
        candidate = numbered("-" + pid + "-" + std::to_string(i));
    }
    return candidate;
}

bool handle_download(const shell::ShellHandle& handle, shell::DownloadStage& stage) {
    if (auto* requested = std::get_if<shell::DownloadRequested>(&stage)) {
        const std::string name =
            download_file_name(requested->url, requested->destination, requested->max_name_bytes);
        auto downloads = handle.download_dir();
        const fs::path folder = downloads ? std::move(downloads).value() : handle.temp_dir();
        requested->destination = unique_download_path(folder, name, requested->max_name_bytes);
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

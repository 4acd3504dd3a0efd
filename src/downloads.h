#pragma once
// Downloads: into the user's Downloads folder under a cleaned-up name that no
// existing file has, and a notification when a download has ended.

#include <filesystem>
#include <string>
#include <string_view>

#include "base/url/url.h"
#include "shell/shell.h"

namespace qv::program {

inline constexpr std::string_view fallback_download_name = "download";
inline constexpr std::size_t max_download_name_chars = 180;
// What the file system holds in one name; a backend may ask for less
// (shell::DownloadRequested::max_name_bytes).
inline constexpr std::size_t max_file_name_bytes = 255;

// The download handler of every window made by create_app_window. Always true.
bool handle_download(const shell::ShellHandle& handle, shell::DownloadStage& stage);

// The cleaned-up file name: never empty, never starting with ".", no "/",
// at most `max_bytes` long.
std::string download_file_name(const Url& url, const std::filesystem::path& destination,
                               std::size_t max_bytes = max_file_name_bytes);

// `folder`/`name`, or a numbered variant of it, at which nothing exists (not
// even a dangling symbolic link). Every candidate's name fits in `max_bytes`.
std::filesystem::path unique_download_path(const std::filesystem::path& folder, std::string_view name,
                                           std::size_t max_bytes = max_file_name_bytes);

// A file name as its stem and its extension: the extension from the last "."
// on, unless that "." comes first or there is none.
struct NameParts {
    std::string_view stem;
    std::string_view extension;
};
NameParts split_extension(std::string_view name);

// stem, infix and extension in one name of at most `max_bytes`: the stem
// gives way first, cut after a whole character.
std::string fitted_file_name(std::string_view stem, std::string_view infix, std::string_view extension,
                             std::size_t max_bytes = max_file_name_bytes);

}  // namespace qv::program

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

// The download handler of every window made by create_app_window. Always true.
bool handle_download(const shell::ShellHandle& handle, shell::DownloadStage& stage);

// The cleaned-up file name: never empty, never starting with ".", no "/".
std::string download_file_name(const Url& url, const std::filesystem::path& destination);

// `folder`/`name`, or a numbered variant of it, at which nothing exists.
std::filesystem::path unique_download_path(const std::filesystem::path& folder, std::string_view name);

}  // namespace qv::program

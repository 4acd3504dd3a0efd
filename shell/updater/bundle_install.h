#pragma once
// Replaces the installed application folder with a verified package.

#include <cstdint>
#include <filesystem>
#include <span>

#include "base/result/result.h"
#include "shell/updater/file_system.h"
#include "shell/updater/process_runner.h"

namespace qv::shell::updater {

struct InstallEnvironment {
    FileSystem& files;
    ProcessRunner& processes;  // the administrator step and touch, on the calling thread
};

inline constexpr std::string_view backup_folder_prefix = "quorvanta-update-backup-";
inline constexpr std::string_view extraction_folder_prefix = "quorvanta-update-new-";

// A fresh folder in the temporary folder, removed with everything in it when
// this ends, unless it holds the only copy of the installed application.
class TemporaryFolder {
public:
    static Result<TemporaryFolder> make(FileSystem& files, std::string_view prefix);
    TemporaryFolder(TemporaryFolder&& other) noexcept;
    TemporaryFolder& operator=(TemporaryFolder&&) = delete;
    ~TemporaryFolder();

    const std::filesystem::path& path() const { return path_; }
    void keep() { kept_ = true; }

private:
    TemporaryFolder(FileSystem& files, std::filesystem::path path) : files_(&files), path_(std::move(path)) {}
    FileSystem* files_;
    std::filesystem::path path_;
    bool kept_ = false;
};

// Extracts the package into a fresh extraction folder, moves the installed
// folder aside into `backup`, moves the new one to `target` (with
// administrator rights when permission is denied), and touches `target`.
// Ends in one of two states: the new folder at `target` and success, or the
// installed folder whole at `target` and an error. The extraction folder is
// always removed; `backup` is kept only when it holds the one copy of the
// installed folder.
Result<void> install_package(std::span<const std::uint8_t> package, const std::filesystem::path& target,
                             const InstallEnvironment& env, TemporaryFolder& backup);

// The same with a backup folder of its own, made first.
Result<void> install_package(std::span<const std::uint8_t> package, const std::filesystem::path& target,
                             const InstallEnvironment& env);

}  // namespace qv::shell::updater

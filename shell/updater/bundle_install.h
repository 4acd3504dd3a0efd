#pragma once
// Replaces the installed application folder with a verified package.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

#include "base/result/result.h"
#include "shell/updater/file_system.h"
#include "shell/updater/package_extract.h"
#include "shell/updater/process_runner.h"
#include "shell/updater/staged_switch.h"
#include "shell/updater/update_folders.h"

namespace qv::shell::updater {

struct InstallEnvironment {
    FileSystem& files;
    ProcessRunner& processes;  // the administrator step and touch, on the calling thread
    const UpdateFolders& folders;
    // The running program, relative to the install target: a package
    // without it holds no application.
    std::filesystem::path executable;
    ExtractionLimits limits{};
    // The program that takes the administrator's step; empty for the one the
    // installed application ships (platform::update_helper_name in it).
    std::filesystem::path administrator_helper{};
    std::chrono::milliseconds lock_wait = install_lock_wait;
};

// A fresh folder, removed with everything in it when this ends unless kept.
class TemporaryFolder {
public:
    static Result<TemporaryFolder> make(FileSystem& files, const std::filesystem::path& parent,
                                        std::string_view prefix);
    // In the temporary folder.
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

// Under the install lock, unpacks the package into a hidden folder beside
// `target` (on its file system), gives it its final mode (the archive's or
// the installed folder's, always open to its owner and never writable by
// group or others), writes it to disk and switches the two with one
// exchanging rename; where the file system cannot exchange, with two renames
// back to back. When this user may not change the target's parent or remove
// the old tree, the administrator's helper shipped in the installed
// application does the same with administrator rights (the package handed
// over as a file in the temporary folder). Ends in one of two states: the
// new folder at `target` and success, or the installed folder whole at
// `target` and an error. Folders of its own are removed either way; one is
// kept only when it holds the one copy of the installed folder.
Result<void> install_package(std::span<const std::uint8_t> package, const std::filesystem::path& target,
                             const InstallEnvironment& env);

}  // namespace qv::shell::updater

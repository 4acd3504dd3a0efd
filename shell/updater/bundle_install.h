#pragma once
// Replaces the installed application folder with a verified package.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

#include "base/result/result.h"
#include "shell/updater/file_system.h"
#include "shell/updater/package_extract.h"
#include "shell/updater/process_runner.h"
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
};

inline constexpr std::string_view no_application = "the package holds no application";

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

// Unpacks the package into a hidden folder beside `target` (on its file
// system) and switches the two with one exchanging rename; where the file
// system cannot exchange, with two renames, the old folder waiting whole
// beside the target in between. The archive's mode for the folder itself is
// given after the switch. When this user may not change the target's parent
// or remove the old tree, the administrator's step does the same (the
// package unpacked in the temporary folder first). Ends in one of two
// states: the new folder at `target` and success, or the installed folder
// whole at `target` and an error. Folders of its own are removed either way;
// one is kept only when it holds the one copy of the installed folder.
Result<void> install_package(std::span<const std::uint8_t> package, const std::filesystem::path& target,
                             const InstallEnvironment& env);

}  // namespace qv::shell::updater

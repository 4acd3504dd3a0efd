#pragma once
// Replaces the installed application folder with a verified package.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>

#include "base/result/result.h"
#include "shell/updater/file_system.h"
#include "shell/updater/process_runner.h"

namespace qv::shell::updater {

// Hands a task to the main thread (the shell's event loop).
using MainThreadRunner = std::function<void(std::function<void()>)>;

struct InstallEnvironment {
    FileSystem& files;
    ProcessRunner& processes;
    MainThreadRunner run_on_main;  // empty: run where called
};

inline constexpr std::string_view backup_folder_prefix = "quorvanta-update-backup-";
inline constexpr std::string_view extraction_folder_prefix = "quorvanta-update-new-";

// Extracts the package into a fresh folder, moves the installed folder aside
// into a fresh backup folder, moves the new one to `target` (with
// administrator rights when permission is denied), touches `target` and
// removes both temporary folders. On any failure the installed folder is
// left, or put back, at `target`.
Result<void> install_package(std::span<const std::uint8_t> package, const std::filesystem::path& target,
                             const InstallEnvironment& env);

}  // namespace qv::shell::updater

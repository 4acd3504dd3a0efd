/*
 * Linux form of the administrator step: pkexec runs the helper with its arguments.
 * trusted_helper_path resolves links, then uses lstat to check the helper and each folder up to
 * the root.
 */
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "shell/platform/privileged_replace.h"

namespace qv::shell::platform {

namespace fs = std::filesystem;

namespace {

// polkit's tool: it asks for an administrator's password, then runs the
// program as root with a clean environment.
constexpr std::string_view pkexec_tool = "/usr/bin/pkexec";

bool changeable_by_others(const struct stat& st) {
    // Any owner but root (uid 0) counts as someone else who can change the entry.
    if (st.st_uid != 0) return true;
    // A sticky folder passes even when world-writable, since other users cannot move its entries.
    if (S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)) return false;
    return (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

}  // namespace

std::vector<std::string> privileged_install_command(const PrivilegedInstall& install) {
    return {std::string(pkexec_tool), install.helper.string(), install.target.string(), install.package.string(),
            install.executable.string(), install.folder_stem};
}

Result<fs::path> trusted_helper_path(const fs::path& helper) {
    std::error_code ec;
    const fs::path real = fs::canonical(helper, ec);
    if (ec) return fail("the update helper " + helper.string() + " is missing: " + ec.message());
    struct stat st {};
    if (::lstat(real.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || changeable_by_others(st))
        return fail("the update helper " + real.string() + " is not the administrator's alone");
    for (fs::path folder = real.parent_path();; folder = folder.parent_path()) {
        if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || changeable_by_others(st))
            return fail("the update helper " + real.string() + " is in " + folder.string() +
                        ", which others than the administrator may change");
        // The root's parent_path is the root itself, so the loop stops after checking it.
        if (folder == folder.root_path()) break;
    }
    return real;
}

}  // namespace qv::shell::platform

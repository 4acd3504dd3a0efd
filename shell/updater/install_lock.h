#pragma once
// One install at a time per application folder: a lock file beside it, held
// with flock(2) while a run sweeps, unpacks and switches, and released by the
// system when the process ends however it ends. The file also carries the
// record of the folders its owner's run made beside the application, so that
// a later run acts only on those.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result/result.h"

namespace qv::shell::updater {

class InstallLock {
public:
    // Takes the lock file `name` in `folder`, made if missing, waiting up to
    // `wait` while another run holds it. Fails on a file that is not a plain
    // regular file (a link, a folder, one with other names).
    static Result<InstallLock> acquire(const std::filesystem::path& folder, std::string_view name,
                                       std::chrono::milliseconds wait);
    InstallLock(InstallLock&& other) noexcept;
    InstallLock& operator=(InstallLock&&) = delete;
    // Removes the file when it is this user's and records nothing, then
    // lets go.
    ~InstallLock();

    // Whether this user owns the file and may write its record.
    bool own() const { return own_; }
    // The names an earlier run of this user recorded; none when the file is
    // another user's.
    std::vector<std::string> recorded() const;
    // Replaces the record (this user's file only).
    Result<void> record(const std::vector<std::string>& names);

private:
    InstallLock(int fd, std::filesystem::path path, bool own) : fd_(fd), path_(std::move(path)), own_(own) {}
    int fd_ = -1;
    std::filesystem::path path_;
    bool own_ = false;
};

// What a record may hold: a few folder names.
inline constexpr std::size_t max_record_bytes = 4096;

}  // namespace qv::shell::updater

#pragma once
// Builds tar.gz packages entry by entry, hostile ones included (absolute
// paths, ".." steps, devices, set-user-id bits), which tar(1) will not make
// from a real folder.

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace qv::shell::updater::testing {

struct ArchiveEntry {
    std::string path;
    mode_t type = S_IFREG;
    mode_t permissions = 0644;
    std::string data;         // regular files
    std::string link;         // symbolic link target, or the hard link's archive path
    bool hard_link = false;
    uid_t owner = 0;
    dev_t device = 0;
};

inline ArchiveEntry file_entry(std::string path, std::string data, mode_t permissions = 0644) {
    return {std::move(path), S_IFREG, permissions, std::move(data), {}, false, 0, 0};
}
inline ArchiveEntry folder_entry(std::string path, mode_t permissions = 0755) {
    return {std::move(path), S_IFDIR, permissions, {}, {}, false, 0, 0};
}
inline ArchiveEntry symlink_entry(std::string path, std::string target) {
    return {std::move(path), S_IFLNK, 0777, {}, std::move(target), false, 0, 0};
}
inline ArchiveEntry hard_link_entry(std::string path, std::string target) {
    return {std::move(path), S_IFREG, 0644, {}, std::move(target), true, 0, 0};
}

enum class Compression : bool { gzip, none };

std::string make_archive(const std::vector<ArchiveEntry>& entries, Compression compression = Compression::gzip);

}  // namespace qv::shell::updater::testing

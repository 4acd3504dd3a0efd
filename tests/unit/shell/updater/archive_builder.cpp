/*
 * Writes a tar archive into memory with libarchive from a list of ArchiveEntry descriptions, in
 * restricted pax format and gzip-filtered unless Compression::none is asked for. Each entry gets
 * its path, owners, permissions and the same fixed modification time, then its body if it is a
 * regular file with data. A header libarchive refuses throws std::runtime_error with libarchive's
 * message.
 */
#include "archive_builder.h"

#include <archive.h>
#include <archive_entry.h>

#include <stdexcept>

namespace qv::shell::updater::testing {

std::string make_archive(const std::vector<ArchiveEntry>& entries, Compression compression) {
    archive* a = archive_write_new();
    if (compression == Compression::gzip) archive_write_add_filter_gzip(a);
    archive_write_set_format_pax_restricted(a);
    // The archive is written into this 4 MiB (4 << 20 bytes) buffer; `used` counts the bytes
    // written and trims the buffer at the end.
    std::string buffer(4 << 20, '\0');
    size_t used = 0;
    if (archive_write_open_memory(a, buffer.data(), buffer.size(), &used) != ARCHIVE_OK)
        throw std::runtime_error("archive_write_open_memory");
    for (const auto& e : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.path.c_str());
        archive_entry_set_mtime(entry, 1700000000, 0);
        archive_entry_set_uid(entry, e.owner);
        archive_entry_set_gid(entry, e.owner);
        if (e.hard_link) {
            // A hard link goes out as a regular-type entry of size 0 naming its target, so it
            // carries no data of its own.
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_hardlink(entry, e.link.c_str());
            archive_entry_set_size(entry, 0);
        } else {
            archive_entry_set_filetype(entry, e.type);
            if (e.type == S_IFLNK) archive_entry_set_symlink(entry, e.link.c_str());
            if (e.type == S_IFCHR || e.type == S_IFBLK) archive_entry_set_rdev(entry, e.device);
            archive_entry_set_size(entry, e.type == S_IFREG ? static_cast<la_int64_t>(e.data.size()) : 0);
        }
        archive_entry_set_perm(entry, e.permissions);
        if (archive_write_header(a, entry) != ARCHIVE_OK) throw std::runtime_error(archive_error_string(a));
        // Only a non-link regular file with data has a body to write; other entries consist of
        // their header alone.
        if (!e.hard_link && e.type == S_IFREG && !e.data.empty())
            archive_write_data(a, e.data.data(), e.data.size());
        archive_entry_free(entry);
    }
    archive_write_close(a);
    archive_write_free(a);
    buffer.resize(used);
    return buffer;
}

}  // namespace qv::shell::updater::testing

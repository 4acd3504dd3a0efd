/*
 * Unpacks a gzip tar held in memory into a canonical root with libarchive, filtering each entry
 * before the disk writer sees it. extract_package canonicalizes the root and hands the bytes to
 * one Extraction, whose run reads headers in order and passes each to write_entry. write_entry
 * checks path bounds, maps the path into the root and skips unsafe entries; for regular files it
 * enforces the byte budget through admit_contents and copy_data. Counters and the set of written
 * files are shared across entries, so later entries are judged against earlier ones.
 * remove_escaping_links makes a last pass over the finished tree.
 */
#include "shell/updater/package_extract.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/text/split.h"

namespace qv::shell::updater {

namespace fs = std::filesystem;

namespace {

using Components = std::vector<std::string>;

// As many links as the system follows on one path.
constexpr int max_links = 40;

// Empty and "." pieces are dropped and ".." is kept: "app//bin/./x" gives app, bin, x.
Components split_path(std::string_view path) {
    Components parts;
    for (std::string_view part : text::split(path, '/')) {
        if (!part.empty() && part != ".") parts.emplace_back(part);
    }
    return parts;
}

std::string join(const Components& parts, size_t count) {
    std::string out;
    for (size_t i = 0; i < count && i < parts.size(); ++i) out += (i ? "/" : "") + parts[i];
    return out;
}

std::string join(const Components& parts) { return join(parts, parts.size()); }

// The path inside the application folder: the archive path without its first
// component. None when the entry must not be written (absolute, or a ".."
// step anywhere).
std::optional<Components> path_inside(std::string_view archive_path) {
    if (archive_path.empty() || archive_path.front() == '/') return std::nullopt;
    Components parts = split_path(archive_path);
    for (const auto& part : parts)
        if (part == "..") return std::nullopt;
    // Example: "app/bin/x" gives bin, x; "app/" gives no parts, which names the application folder
    // itself.
    if (!parts.empty()) parts.erase(parts.begin());
    return parts;
}

bool is_link(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// True when no folder on the way to `parts` (below root) is a symbolic link.
bool no_link_on_the_way(const fs::path& root, const Components& parts) {
    fs::path at = root;
    // The last part is left out because it is the entry itself, which the disk writer, with
    // ARCHIVE_EXTRACT_UNLINK, removes before writing.
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        at /= parts[i];
        if (is_link(at)) return false;
    }
    return true;
}

// Follows `target` from `dir` through the extracted tree, symbolic links
// included, leaving `dir` at the place reached. False when the way leaves
// `root` at any step (or loops).
bool resolve_inside(const fs::path& root, Components& dir, std::string_view target, int& links_left) {
    if (target.empty() || target.front() == '/') return false;
    for (std::string_view part : text::split(target, '/')) {
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            // A ".." at the root would leave it.
            if (dir.empty()) return false;
            dir.pop_back();
            continue;
        }
        dir.emplace_back(part);
        // The tree on disk is consulted at each step, so parts not yet written count as plain
        // names.
        const fs::path at = root / join(dir);
        if (!is_link(at)) continue;
        // links_left is shared by the recursion, so a loop such as a to b and b to a runs out
        // after max_links links and fails.
        if (--links_left < 0) return false;
        std::error_code ec;
        const fs::path next = fs::read_symlink(at, ec);
        if (ec) return false;
        // The link's own name is dropped so its target resolves from the folder holding it.
        dir.pop_back();
        if (!resolve_inside(root, dir, next.native(), links_left)) return false;
    }
    return true;
}

// Links can be made to lead outside by later entries (a link to "b/.." is
// harmless until "b" becomes a link to "."), so every link is checked once
// more against the finished tree; those that leave it are removed.
Result<void> remove_escaping_links(const fs::path& root) {
    std::error_code ec;
    std::vector<fs::path> escaping;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (!it->is_symlink(ec)) continue;
        // This is the link's folder relative to root: root/bin/l gives bin.
        Components dir = split_path(it->path().parent_path().lexically_relative(root).generic_string());
        int links_left = max_links;
        const fs::path target = fs::read_symlink(it->path(), ec);
        if (ec || !resolve_inside(root, dir, target.native(), links_left)) escaping.push_back(it->path());
        // Cleared so one unreadable link does not end the walk; an error from the iterator itself
        // does.
        ec.clear();
    }
    if (ec) return fail("could not check the extracted links: " + ec.message());
    // Removed only after the walk, so the iterator never sees the tree change under it.
    for (const auto& link : escaping) {
        // A link already gone gives false with no error and is passed over.
        if (!fs::remove(link, ec) && ec) return fail(link.string() + ": " + ec.message());
    }
    return {};
}

struct ArchiveDeleter {
    void operator()(archive* a) const { archive_read_free(a); }
};
struct DiskDeleter {
    void operator()(archive* a) const { archive_write_free(a); }
};

class Extraction {
public:
    Extraction(fs::path root, const ExtractionLimits& limits) : root_(std::move(root)), limits_(limits) {}

    Result<ExtractedPackage> run(std::span<const std::uint8_t> package) {
        std::unique_ptr<archive, ArchiveDeleter> in(archive_read_new());
        std::unique_ptr<archive, DiskDeleter> out(archive_write_disk_new());
        if (!in || !out) return fail("could not start the archive reader");
        archive_read_support_filter_gzip(in.get());
        archive_read_support_format_tar(in.get());
        // Owners are not requested. libarchive's own symlink and ".." checks, and its unlinking of
        // existing paths, back up the filtering here.
        archive_write_disk_set_options(out.get(), ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME |
                                                      ARCHIVE_EXTRACT_UNLINK | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                      ARCHIVE_EXTRACT_SECURE_NODOTDOT);
        // The reader reads straight from the span, which must stay valid until run returns.
        if (archive_read_open_memory(in.get(), package.data(), package.size()) != ARCHIVE_OK)
            return fail("the package is not a readable archive: " + reader_error(in.get()));

        bool first = true;
        while (true) {
            archive_entry* entry = nullptr;
            const int r = archive_read_next_header(in.get(), &entry);
            if (r == ARCHIVE_EOF) break;
            if (r != ARCHIVE_OK) return fail("the package is a broken archive: " + reader_error(in.get()));
            // Counted before any filtering, so skipped entries use up the limit too.
            if (++entries_ > limits_.max_entries)
                return fail("the package holds more than " + std::to_string(limits_.max_entries) + " entries");
            // The filter is known only once the first header has been read, so the check waits for
            // it.
            if (first && archive_filter_code(in.get(), 0) != ARCHIVE_FILTER_GZIP)
                return fail("the package is not gzip-compressed");
            first = false;
            if (auto written = write_entry(in.get(), out.get(), entry); !written) return std::move(written).take_error();
        }
        // Closing also finishes work the disk writer deferred, so failures can surface here after
        // every entry succeeded.
        if (archive_write_close(out.get()) != ARCHIVE_OK)
            return fail("could not finish writing the package: " + reader_error(out.get()));
        // Only now is the tree complete, so links made harmless or harmful by later entries are
        // judged here.
        if (auto checked = remove_escaping_links(root_); !checked) return std::move(checked).take_error();
        return result_;
    }

private:
    static std::string reader_error(archive* a) {
        const char* text = archive_error_string(a);
        return text ? text : "unknown error";
    }

    // Past these bounds every step costs a walk down the whole path, and the
    // tree could not be moved or removed by path any more.
    // An archive path counts the application folder's own name too; a link
    // target does not.
    enum class PathKind : std::uint8_t { archive_path, link_target };

    Result<void> within_bounds(std::string_view kind, std::string_view path, PathKind path_kind) const {
        std::size_t depth = 0;
        for (std::string_view part : text::split(path, '/')) {
            if (!part.empty() && part != ".") ++depth;
        }
        // With max_depth 64, "app/" plus 64 folders (65 parts) passes as an archive path, while a
        // link target of 65 parts fails.
        if (depth > limits_.max_depth + (path_kind == PathKind::archive_path ? 1 : 0))
            return fail("the package holds " + std::string(kind) + " deeper than " +
                        std::to_string(limits_.max_depth) + " folders");
        if (path.size() > limits_.max_path_bytes)
            return fail("the package holds " + std::string(kind) + " longer than " +
                        std::to_string(limits_.max_path_bytes) + " bytes");
        return {};
    }

    Result<void> write_entry(archive* in, archive* out, archive_entry* entry) {
        const char* name = archive_entry_pathname(entry);
        // Bounds are checked before any skipping, so even an entry that would be dropped fails the
        // whole extraction.
        if (auto bounded = within_bounds("a path", name ? name : "", PathKind::archive_path); !bounded) return bounded;
        if (const char* link = archive_entry_hardlink(entry)) {
            if (auto bounded = within_bounds("a hard link", link, PathKind::archive_path); !bounded) return bounded;
        }
        if (const char* link = archive_entry_symlink(entry)) {
            if (auto bounded = within_bounds("a link target", link, PathKind::link_target); !bounded) return bounded;
        }
        auto parts = path_inside(name ? name : "");
        if (!parts) return {};
        const mode_t type = archive_entry_filetype(entry);
        const char* hardlink = archive_entry_hardlink(entry);
        // Example: 04755 becomes 0755.
        const auto permissions = static_cast<mode_t>(archive_entry_perm(entry) & ~(S_ISUID | S_ISGID));

        if (parts->empty()) {
            // The folder itself exists already; only its mode is kept, for the caller.
            if (type == AE_IFDIR && !hardlink) result_.root_permissions = static_cast<fs::perms>(permissions);
            return {};
        }
        // Skipped when any folder on the way is a link, so nothing is written through one.
        if (!no_link_on_the_way(root_, *parts)) return {};

        const std::string relative = join(*parts);
        if (hardlink) {
            auto target = path_inside(hardlink);
            if (!target || target->empty() || !no_link_on_the_way(root_, *target)) return {};
            const std::string target_relative = join(*target);
            struct stat st {};
            const fs::path target_path = root_ / target_relative;
            // Only a file this run wrote, and that is still a regular file, may be a link target,
            // so a hard link cannot reach files already in root.
            if (!written_files_.contains(target_relative) || ::lstat(target_path.c_str(), &st) != 0 ||
                !S_ISREG(st.st_mode))
                return {};
            archive_entry_set_hardlink(entry, target_path.c_str());
        } else if (type == AE_IFLNK) {
            const char* target = archive_entry_symlink(entry);
            // Judged as it resolves through what is written so far (and
            // again once all is written).
            Components dir(parts->begin(), parts->end() - 1);
            int links_left = max_links;
            // A missing target or one resolving outside root drops the link.
            if (!target || !resolve_inside(root_, dir, target, links_left)) return {};
        } else if (type != AE_IFREG && type != AE_IFDIR) {
            return {};  // devices, FIFOs, sockets
        }

        archive_entry_set_pathname(entry, (root_ / relative).c_str());
        archive_entry_set_perm(entry, permissions);
        if (!hardlink && type == AE_IFREG) {
            // Checked before the header creates the file, so a file over budget is refused
            // unwritten.
            if (auto allowed = admit_contents(entry, relative); !allowed) return allowed;
        }
        if (archive_write_header(out, entry) != ARCHIVE_OK)
            return fail("could not write " + relative + ": " + reader_error(out));
        if (!hardlink && type == AE_IFREG) {
            if (auto copied = copy_data(in, out, relative, archive_entry_size(entry)); !copied) return copied;
        }
        if (archive_write_finish_entry(out) != ARCHIVE_OK)
            return fail("could not write " + relative + ": " + reader_error(out));
        // A later folder or link at a file's path takes it out of the set, so no later hard link
        // can target it.
        if (hardlink || type == AE_IFREG) written_files_.insert(relative);
        else written_files_.erase(relative);
        return {};
    }

    Result<void> too_large() const {
        return fail("the package unpacks to more than " + std::to_string(limits_.max_bytes) + " bytes");
    }

    // Before a file's header is written: its announced size within what is
    // left, and no holes.
    Result<void> admit_contents(archive_entry* entry, const std::string& relative) const {
        if (archive_entry_sparse_count(entry) > 0) return fail("the package holds a sparse file: " + relative);
        // An unset size counts as zero.
        const la_int64_t size = archive_entry_size_is_set(entry) ? archive_entry_size(entry) : 0;
        // written_bytes_ never exceeds max_bytes, so the subtraction cannot wrap: with 10 bytes
        // left, a size of 11 fails.
        if (size < 0 || static_cast<std::uint64_t>(size) > limits_.max_bytes - written_bytes_) return too_large();
        return {};
    }

    // The blocks must follow each other without a gap (a gap is a hole) and
    // make up the announced size.
    Result<void> copy_data(archive* in, archive* out, const std::string& relative, la_int64_t size) {
        la_int64_t expected = 0;
        while (true) {
            const void* block = nullptr;
            size_t length = 0;
            la_int64_t offset = 0;
            const int r = archive_read_data_block(in, &block, &length, &offset);
            if (r == ARCHIVE_EOF) break;
            if (r != ARCHIVE_OK) return fail("the package is a broken archive: " + reader_error(in));
            // Each block must start where the last ended: blocks at 0 and 8192 of length 4096
            // leave a gap and fail.
            if (offset != expected) return fail("the package holds a sparse file: " + relative);
            if (length > limits_.max_bytes - written_bytes_) return too_large();
            if (archive_write_data_block(out, block, length, offset) != ARCHIVE_OK)
                return fail("could not write " + relative + ": " + reader_error(out));
            written_bytes_ += length;
            expected += static_cast<la_int64_t>(length);
        }
        // Fewer bytes than announced also fail, whether from short data or a trailing hole.
        if (expected != size) return fail("the package holds a sparse file: " + relative);
        return {};
    }

    fs::path root_;
    ExtractionLimits limits_;
    std::uint64_t entries_ = 0;
    std::uint64_t written_bytes_ = 0;
    // Relative paths of regular files and hard links written in this run.
    std::set<std::string> written_files_;
    ExtractedPackage result_;
};

}  // namespace

Result<ExtractedPackage> extract_package(std::span<const std::uint8_t> package, const fs::path& root,
                                         const ExtractionLimits& limits) {
    std::error_code ec;
    // The root must exist; canonical resolves any link in its own path so the checks above compare
    // real paths.
    fs::path canonical_root = fs::canonical(root, ec);
    if (ec) return fail(root.string() + ": " + ec.message());
    return Extraction(std::move(canonical_root), limits).run(package);
}

}  // namespace qv::shell::updater

/*
 * Maps a regular file read-only and privately into memory and exposes it as a byte span. One
 * MappedFile owns the mapping, and its destructor releases it.
 */
#include "shell/updater/mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace qv::shell::updater {

Result<MappedFile> MappedFile::open(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return fail(path.string() + ": " + std::strerror(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int error = S_ISREG(st.st_mode) ? errno : EINVAL;
        ::close(fd);
        return fail(path.string() + ": " + std::strerror(error));
    }
    const auto size = static_cast<std::size_t>(st.st_size);
    // mmap refuses a zero length, so an empty file yields an empty span with no mapping.
    if (size == 0) {
        ::close(fd);
        return MappedFile(nullptr, 0);
    }
    void* data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    // errno is saved first because close may change it; the mapping stays valid after the
    // descriptor is closed.
    const int error = errno;
    ::close(fd);
    if (data == MAP_FAILED) return fail(path.string() + ": " + std::strerror(error));
    return MappedFile(static_cast<const std::uint8_t*>(data), size);
}

MappedFile::MappedFile(MappedFile&& other) noexcept : data_(other.data_), size_(other.size_) {
    other.data_ = nullptr;
    other.size_ = 0;
}

MappedFile::~MappedFile() {
    if (data_) ::munmap(const_cast<std::uint8_t*>(data_), size_);
}

}  // namespace qv::shell::updater

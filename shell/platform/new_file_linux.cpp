/*
 * A single open call with O_CREAT|O_EXCL, O_NOFOLLOW, mode 0600 and O_CLOEXEC gives the file its
 * guarantees. The handle moves like a socket stream's and is closed once.
 */
#include "shell/platform/new_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace qv::shell::platform {

Result<NewFile> NewFile::create(const std::filesystem::path& path) {
    const int handle = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (handle < 0) return fail(std::strerror(errno));
    return NewFile(handle);
}

NewFile::~NewFile() {
    if (handle_ >= 0) ::close(handle_);
}

NewFile::NewFile(NewFile&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

NewFile& NewFile::operator=(NewFile&& other) noexcept {
    if (this != &other) {
        if (handle_ >= 0) ::close(handle_);
        handle_ = std::exchange(other.handle_, -1);
    }
    return *this;
}

Result<void> NewFile::write_all(std::string_view bytes) {
    // A short write resumes with the bytes still left, and EINTR simply retries.
    while (!bytes.empty()) {
        const ssize_t written = ::write(handle_, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return fail(std::strerror(errno));
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

}  // namespace qv::shell::platform

#pragma once
// A file made new for this process alone: never one that was there before,
// never reached through a symbolic link, readable by its owner only, and not
// inherited by child processes. One implementation per platform
// (new_file_<system>.cpp).

#include <filesystem>
#include <string_view>

#include "base/result/result.h"

namespace qv::shell::platform {

class NewFile {
public:
    // Makes the file at `path`; the error says why not, in the system's words.
    static Result<NewFile> create(const std::filesystem::path& path);
    ~NewFile();
    NewFile(NewFile&& other) noexcept;
    NewFile& operator=(NewFile&& other) noexcept;
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;

    // Appends all of `bytes`; the error says why not, in the system's words.
    Result<void> write_all(std::string_view bytes);

private:
    explicit NewFile(int handle) : handle_(handle) {}
    int handle_ = -1;
};

}  // namespace qv::shell::platform

#pragma once
// A file's bytes mapped read-only: the downloaded package is checked and
// unpacked from its file without being copied into memory.

#include <cstdint>
#include <filesystem>
#include <span>

#include "base/result/result.h"

namespace qv::shell::updater {

class MappedFile {
public:
    static Result<MappedFile> open(const std::filesystem::path& path);
    MappedFile(MappedFile&& other) noexcept;
    MappedFile& operator=(MappedFile&&) = delete;
    ~MappedFile();

    std::span<const std::uint8_t> bytes() const { return {data_, size_}; }

private:
    MappedFile(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace qv::shell::updater

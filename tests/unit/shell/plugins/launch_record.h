#pragma once
// The JSON lines a qv_desktop_launch process appends to its record file.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace qv::testing {

inline std::vector<nlohmann::json> read_record(const std::filesystem::path& path) {
    std::vector<nlohmann::json> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) lines.push_back(nlohmann::json::parse(line));
    }
    return lines;
}

// The lines that have `key`, once at least `count` of them are there.
inline std::vector<nlohmann::json> wait_for_lines(const std::filesystem::path& path, const std::string& key,
                                                  std::size_t count = 1,
                                                  std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        std::vector<nlohmann::json> found;
        for (auto& line : read_record(path)) {
            if (line.contains(key)) found.push_back(line[key]);
        }
        if (found.size() >= count || std::chrono::steady_clock::now() >= deadline) return found;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace qv::testing

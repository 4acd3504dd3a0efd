/*
 * Finds the download and temporary folders on Linux from an Environment of two lookups, so tests
 * can pass their own in place of the process's. The download folder comes from the home folder
 * ($HOME, else the user database): the last valid XDG_DOWNLOAD_DIR line of user-dirs.dirs wins,
 * else home/Downloads. The two public functions build the real environment on each call.
 */
#include "shell/platform/user_folders.h"
#include "shell/platform/user_folders_linux.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <vector>

namespace qv::shell::platform {
namespace {

// An empty value counts as unset, so HOME="" falls through to the user database's home.
std::optional<std::string> non_empty(std::optional<std::string> value) {
    if (value && value->empty()) return std::nullopt;
    return value;
}

// One line of user-dirs.dirs: XDG_DOWNLOAD_DIR="$HOME/Downloads" or an
// absolute path in double quotes. Anything else is not a setting.
std::optional<std::filesystem::path> parse_download_line(std::string_view line, const std::filesystem::path& home) {
    constexpr std::string_view key = "XDG_DOWNLOAD_DIR";
    size_t start = line.find_first_not_of(" \t");
    if (start == std::string_view::npos) return std::nullopt;
    line.remove_prefix(start);
    if (!line.starts_with(key)) return std::nullopt;
    line.remove_prefix(key.size());
    // find_first_not_of gives npos when only blanks remain; the min turns that into clearing the
    // rest of the view.
    line.remove_prefix(std::min(line.find_first_not_of(" \t"), line.size()));
    if (!line.starts_with('=')) return std::nullopt;
    line.remove_prefix(1);
    line.remove_prefix(std::min(line.find_first_not_of(" \t"), line.size()));
    if (!line.starts_with('"')) return std::nullopt;
    line.remove_prefix(1);
    // Up to the closing quote; the file escapes with backslashes.
    std::string unescaped;
    bool closed = false;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '"') {
            closed = true;
            break;
        }
        // A backslash makes the next character literal, so \" inside the value does not close it.
        if (line[i] == '\\' && i + 1 < line.size()) ++i;
        unescaped += line[i];
    }
    if (!closed) return std::nullopt;
    std::string_view v = unescaped;
    if (v.starts_with("$HOME")) {
        std::string_view rest = v.substr(5);
        // Only $HOME alone or followed by a slash is accepted; $HOMEfoo is not a setting. Example:
        // "$HOME//Downloads" leaves rest "Downloads" and gives home/Downloads.
        if (!rest.empty() && rest[0] != '/') return std::nullopt;
        while (rest.starts_with('/')) rest.remove_prefix(1);
        // A folder set to the home itself means "not set".
        if (rest.empty()) return std::nullopt;
        return home / std::string(rest);
    }
    // An absolute path is taken as written; anything relative is not a setting.
    if (v.starts_with('/')) return std::filesystem::path(unescaped);
    return std::nullopt;
}

std::optional<std::filesystem::path> configured_download_dir(const Environment& env,
                                                             const std::filesystem::path& home) {
    std::filesystem::path config_home;
    // A relative XDG_CONFIG_HOME is ignored and ~/.config is used instead.
    if (auto xdg = non_empty(env.variable("XDG_CONFIG_HOME")); xdg && xdg->starts_with('/')) config_home = *xdg;
    else config_home = home / ".config";
    // A missing or unreadable file leaves the stream failed, so the loop reads nothing and none is
    // returned.
    std::ifstream file(config_home / "user-dirs.dirs");
    std::optional<std::filesystem::path> found;
    for (std::string line; std::getline(file, line);) {
        if (auto dir = parse_download_line(line, home)) found = dir;  // the last setting counts
    }
    return found;
}

}  // namespace

Environment process_environment() {
    return Environment{
        [](std::string_view name) -> std::optional<std::string> {
            const char* value = std::getenv(std::string(name).c_str());
            if (!value) return std::nullopt;
            return std::string(value);
        },
        []() -> std::optional<std::string> {
            long size = sysconf(_SC_GETPW_R_SIZE_MAX);
            // sysconf gives -1 when the system states no limit; a fixed buffer is used then.
            std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
            passwd entry{};
            passwd* found = nullptr;
            // Any lookup error, including a buffer too small for the entry, gives none, as does an
            // entry without a home.
            if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir)
                return std::nullopt;
            return std::string(found->pw_dir);
        },
    };
}

std::optional<std::filesystem::path> home_dir(const Environment& env) {
    if (auto home = non_empty(env.variable("HOME"))) return std::filesystem::path(*home);
    if (auto home = non_empty(env.passwd_home())) return std::filesystem::path(*home);
    return std::nullopt;
}

Result<std::filesystem::path> user_download_dir(const Environment& env) {
    auto home = home_dir(env);
    if (!home) return fail("could not find the home folder");
    if (auto configured = configured_download_dir(env, *home)) return *configured;
    return *home / "Downloads";
}

std::filesystem::path system_temp_dir(const Environment& env) {
    // A relative TMPDIR falls back to /tmp, like an unset or empty one.
    if (auto tmp = non_empty(env.variable("TMPDIR")); tmp && tmp->starts_with('/')) return std::filesystem::path(*tmp);
    return "/tmp";
}

// Each call reads the live environment and user-dirs.dirs anew, so later changes are seen.
Result<std::filesystem::path> user_download_folder() { return user_download_dir(process_environment()); }

std::filesystem::path system_temp_folder() { return system_temp_dir(process_environment()); }

}  // namespace qv::shell::platform

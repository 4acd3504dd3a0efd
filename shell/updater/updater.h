#pragma once
// The updater plugin: checks the service for a newer version, downloads its
// package, verifies the minisign signature and replaces the installed
// application folder.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/result/result.h"
#include "shell/platform/install_target.h"
#include "shell/plugin.h"

namespace qv::shell::updater {

using ChunkCallback = std::function<void(std::size_t chunk_length, std::optional<std::uint64_t> total)>;
using DownloadCompleteCallback = std::function<void()>;

class AvailableUpdate {
public:
    virtual ~AvailableUpdate() = default;
    // The offered version as canonical SemVer text (no leading "v").
    virtual const std::string& version() const = 0;
    // Downloads to a temporary file, verifies the signature, then installs.
    virtual Result<void> download_and_install(const ChunkCallback& on_chunk,
                                              const DownloadCompleteCallback& on_complete) = 0;
};

class Updater {
public:
    virtual ~Updater() = default;
    // None when the service offers nothing newer.
    virtual Result<std::unique_ptr<AvailableUpdate>> check() = 0;  // null pointer: no update
};

class UpdaterPlugin : public Plugin {
public:
    std::string_view name() const override { return "updater"; }
    // Builds an updater for one cycle from the configured settings.
    virtual Result<std::unique_ptr<Updater>> build_updater() const = 0;
};

// Where updates go: the application folder that holds the running program,
// and the program's place in it.
using InstallLocationFinder = std::function<Result<platform::InstallLocation>()>;

// The updater plugin with its default settings, read from the context when it
// starts: its endpoints and key, and the extra CA its requests trust besides
// the system's certificate authorities (the test variant's), and the
// product name from the package identity. The install location is found
// once, when it starts, and kept. The first updater it builds first removes
// what interrupted cycles of earlier runs left (on the update thread: it may
// take a while).
std::unique_ptr<UpdaterPlugin> make_updater_plugin();
std::unique_ptr<UpdaterPlugin> make_updater_plugin(InstallLocationFinder find_install_location);

}  // namespace qv::shell::updater

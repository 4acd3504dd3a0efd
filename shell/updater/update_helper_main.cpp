// The administrator's step of an update, a program of its own shipped in the
// application folder and run by the updater through pkexec:
//
//   update-helper <application folder> <package file> <program> <folder stem>
//
// The package was verified by the updater; <program> is the running program's
// path inside the application folder, which the package must hold; <folder
// stem> names the folders and the lock it makes beside the application
// folder ("quorvanta"). Exit status 0 once the new application is in place.
// Without a package file it only puts back what an interrupted run left.

#include <cstdio>
#include <filesystem>

#include "shell/updater/administrator_install.h"
#include "shell/updater/mapped_file.h"

namespace {

using namespace qv::shell::updater;

int run(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s <application folder> <package file> <program> <folder stem>\n",
                     argc > 0 ? argv[0] : "update-helper");
        return 2;
    }
    const std::filesystem::path executable = argv[3];
    if (executable.empty() || executable.is_absolute() || executable != executable.lexically_normal() ||
        *executable.begin() == "..") {
        std::fprintf(stderr, "update-helper: the program must be a path inside the application folder\n");
        return 2;
    }
    auto folders = UpdateFolders::for_product(argv[4]);
    if (!folders || folders->stem() != argv[4]) {
        std::fprintf(stderr, "update-helper: not a folder stem: %s\n", argv[4]);
        return 2;
    }
    auto files = make_system_file_system();
    const AdministratorInstall how{.folders = *folders, .executable = executable};
    auto package = MappedFile::open(argv[2]);
    if (!package) {
        // What an interrupted run left is put back all the same.
        auto recovered = recover_as_administrator(*files, argv[1], how);
        if (!recovered) std::fprintf(stderr, "update-helper: %s\n", recovered.error().c_str());
        std::fprintf(stderr, "update-helper: %s\n", package.error().c_str());
        return 1;
    }
    auto installed = install_as_administrator(*files, package->bytes(), argv[1], how);
    if (!installed) {
        std::fprintf(stderr, "update-helper: %s\n", installed.error().c_str());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) { return run(argc, argv); }

#pragma once
// The plugins that app_main and app_setup register are always there; a
// missing one is a programming error that ends the process.

#include <string>
#include <string_view>

#include "shell/shell.h"
#include "shell/fatal.h"

namespace qv::program {

template <typename P>
P& registered_plugin(const shell::ShellHandle& handle, std::string_view name) {
    P* plugin = handle.plugin<P>(name);
    if (plugin == nullptr) shell::fatal("plugin " + std::string(name) + " is not registered");
    return *plugin;
}

}  // namespace qv::program

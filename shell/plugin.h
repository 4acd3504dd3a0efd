#pragma once
// A plugin of the shell: started while the shell is built (or later, from the
// setup hook), it may bring page scripts and answer commands of its family.

#include <string>
#include <string_view>
#include <vector>

#include "base/result/result.h"
#include "shell/shell.h"

namespace qv::shell {

class Plugin {
public:
    virtual ~Plugin() = default;
    // The family name: "single-instance", "deep-link", "opener", "notification",
    // "process", "updater".
    virtual std::string_view name() const = 0;
    // Called once, in registration order, while the shell is built. The plugin
    // reads its settings from context().config.plugins[name()].
    virtual Result<void> start(const ShellHandle& handle) { (void)handle; return {}; }
    // Start-of-document scripts of the plugin's own (not the GlobalApiScripts).
    virtual std::vector<std::string_view> page_scripts() const { return {}; }
    // A granted "plugin:{name}|{command}" call. Answers false for an unknown
    // command; the shell then answers "Command {command} not found".
    virtual bool invoke(std::string_view command, CommandCall& call) { (void)command; (void)call; return false; }
    // The event loop has ended.
    virtual void on_exit() {}
};

}  // namespace qv::shell

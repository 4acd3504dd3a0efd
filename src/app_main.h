#pragma once
// The program's entry: assembles the window shell with its plugins, router
// and setup hook, has the application context made on its own thread, builds
// the shell from it and runs the event loop.

#include <memory>
#include <vector>

#include "shell/backend.h"
#include "shell/plugin.h"
#include "shell/shell.h"
#include "src/setup.h"

namespace qv::program {

// The five plugins in their order: single instance (with on_second_instance),
// deep link, opener, notification, process.
std::vector<std::unique_ptr<shell::Plugin>> program_plugins();

// A builder on `backend` with `plugins` registered in order, handle_invoke as
// the command router and `setup` (app_setup unless given) as the setup hook.
shell::Builder assemble_shell(std::unique_ptr<shell::Backend> backend,
                              std::vector<std::unique_ptr<shell::Plugin>> plugins,
                              shell::SetupHook setup = app_setup);

// Makes the context on the context thread and builds the shell from it; a
// shell that cannot be built ends the process with
// "error while running Quorvanta desktop: {error}".
shell::App build_shell(shell::Builder builder);

// Once the build has let the process through as the first instance, the
// launch links are read, the health check leaves on a thread of its own and
// the first window's engine starts, while the setup hook waits for the health
// answer (links handed over meanwhile are held for its deep-link listener). Never returns:
// the process ends when the event loop does.
[[noreturn]] void app_main(std::unique_ptr<shell::Backend> backend);

}  // namespace qv::program

/*
 * Brings the main window forward when another launch is handed over; with no main window nothing
 * happens, and a failure of any step is ignored.
 */
#include "src/second_instance.h"

#include "src/app_windows.h"

namespace qv::program {

void on_second_instance(const shell::ShellHandle& handle, std::vector<std::string> args, std::string cwd) {
    (void)args;
    (void)cwd;
    const std::shared_ptr<shell::AppWindow> window = main_window(handle);
    if (!window) return;
    (void)window->unminimize();
    (void)window->show();
    (void)window->set_focus();
}

}  // namespace qv::program

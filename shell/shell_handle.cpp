/*
 * Each ShellHandle method except the two folder lookups passes its call straight to the shared
 * Core. Copies of a handle hold the same Core through the shared pointer, so they see the same
 * windows, plugins and listeners. download_dir and temp_dir ask the platform's user-folder
 * functions and leave core_ untouched.
 */
#include <utility>

#include "shell/core.h"
#include "shell/platform/user_folders.h"

namespace qv::shell {

ShellHandle::ShellHandle(std::shared_ptr<Core> core) : core_(std::move(core)) {}

std::shared_ptr<AppWindow> ShellHandle::get_window(std::string_view label) const { return core_->get_window(label); }

const AppContext& ShellHandle::context() const { return core_->context(); }

Plugin* ShellHandle::find_plugin(std::string_view name) const { return core_->find_plugin(name); }

Result<void> ShellHandle::start_plugin(std::unique_ptr<Plugin> plugin) { return core_->start_plugin(std::move(plugin)); }

ListenerId ShellHandle::listen(std::string event, EventHandler handler) {
    return core_->listen(std::move(event), std::move(handler));
}

Result<void> ShellHandle::emit(std::string_view event, std::string_view payload) { return core_->emit(event, payload); }

Result<std::filesystem::path> ShellHandle::download_dir() const { return platform::user_download_folder(); }

std::filesystem::path ShellHandle::temp_dir() const { return platform::system_temp_folder(); }

void ShellHandle::run_on_main(std::function<void()> task) const { core_->run_on_main(std::move(task)); }

void ShellHandle::spawn(std::function<void()> task) const { core_->spawn(std::move(task)); }

bool ShellHandle::on_main_thread() const { return core_->on_main_thread(); }

}  // namespace qv::shell

/*
 * Makes the updater plugin, handing it the extra CA file named in the build settings.
 */
#include "config/build_settings.h"
#include "shell/updater/updater.h"

namespace qv::shell::updater {

std::unique_ptr<UpdaterPlugin> make_updater_plugin() {
    return make_updater_plugin(std::string(qv::settings::extra_ca_file));
}

}  // namespace qv::shell::updater

// How the engine composites pages, chosen by what the display offers.
//
// Without a GPU (a virtual display; a virtual machine or a remote desktop
// with software GL such as llvmpipe) the engine's accelerated compositing runs
// GL on the CPU: the first page shows later and the web process holds about a
// hundred megabytes more than drawing without it. There the views draw
// without acceleration; where a GPU serves, the engine's default stays.
//
// The check costs a few system calls: a GPU the engine can render with is a
// DRM render node this process may open whose driver renders (vgem only
// shares buffers). Asking GL itself for its renderer would load and start the
// GL driver in this process first.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <string_view>
#include <system_error>

#include "shell/gtk/gtk_parts.h"

namespace qv::shell::gtk {

namespace {

// Drivers with render nodes that do not render.
constexpr std::array<std::string_view, 1> non_rendering_drivers{"vgem"};

bool can_open(const std::filesystem::path& node) {
    const int fd = ::open(node.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

std::string driver_of(const std::filesystem::path& drm_class, const std::string& node_name) {
    std::error_code error;
    const auto driver = std::filesystem::read_symlink(drm_class / node_name / "device" / "driver", error);
    return error ? std::string() : driver.filename().string();
}

}  // namespace

DisplayGl display_gl(const std::filesystem::path& dri, const std::filesystem::path& drm_class) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(dri, error)) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with("renderD") || !can_open(entry.path())) continue;
        const std::string driver = driver_of(drm_class, name);
        if (std::ranges::find(non_rendering_drivers, driver) == non_rendering_drivers.end()) return DisplayGl::hardware;
    }
    return DisplayGl::software_only;
}

void choose_compositing(WebKitSettings* settings, DisplayGl gl) {
    if (gl == DisplayGl::software_only) {
        webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }
}

}  // namespace qv::shell::gtk

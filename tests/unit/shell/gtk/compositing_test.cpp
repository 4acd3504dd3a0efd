// Which GL the display offers the engine, read from the DRM device folders
// (here fixtures of their layout in a temporary folder).

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "shell/gtk/gtk_parts.h"
#include "tests/support/temp_folder.h"

namespace qv::shell::gtk {
namespace {

namespace fs = std::filesystem;

// One device entry of the fixture tree: a file under dev/dri and its folder under sys/class/drm.
struct Node {
    std::string name;    // under dev/dri
    std::string driver;  // the driver's folder name under sys/bus; empty for no driver link
};

// One table row. When dri_folder is false, dev/dri is not created at all, unlike a present but
// empty folder.
struct Case {
    const char* what;
    std::vector<Node> nodes;
    bool dri_folder = true;
    DisplayGl expected;
};

class DrmFixture {
public:
    // For each node this creates root/dev/dri/<name>, the folder root/sys/class/drm/<name>/device
    // and, when a driver is named, a device/driver symlink to root/sys/bus/drivers/<driver>, so
    // the driver name is the last part of the link's target.
    explicit DrmFixture(const Case& c) {
        fs::create_directories(root_ / "sys" / "class" / "drm");
        if (c.dri_folder) fs::create_directories(dri());
        for (const Node& node : c.nodes) {
            // Creates the node as a one-byte regular file.
            std::ofstream(dri() / node.name).put('\0');
            const fs::path device = drm_class() / node.name / "device";
            fs::create_directories(device);
            if (!node.driver.empty()) {
                const fs::path driver = root_ / "sys" / "bus" / "drivers" / node.driver;
                fs::create_directories(driver);
                fs::create_directory_symlink(driver, device / "driver");
            }
        }
    }
    fs::path dri() const { return root_ / "dev" / "dri"; }
    fs::path drm_class() const { return root_ / "sys" / "class" / "drm"; }

private:
    // temp_ must stay declared before root_: members are built in declaration order, and root_ is
    // a reference to the path inside temp_, valid only while temp_ lives.
    const qv::test_support::TempFolder temp_{"qv-drm"};
    const fs::path& root_ = temp_.path();
};

TEST(DisplayGl, IsHardwareOnlyWithARenderNodeOfARenderingDriver) {
    // Expected results: hardware needs a renderD node whose driver is a rendering one or cannot be
    // told. card nodes alone, a missing dev/dri, or only vgem render nodes give software_only, and
    // one rendering node beside a vgem one is enough.
    const std::vector<Case> cases = {
        {"no DRM devices at all", {}, false, DisplayGl::software_only},
        {"a display controller without a render node", {{"card0", "simpledrm"}}, true, DisplayGl::software_only},
        {"a GPU's render node", {{"card0", "i915"}, {"renderD128", "i915"}}, true, DisplayGl::hardware},
        {"a buffer-sharing render node only", {{"renderD128", "vgem"}}, true, DisplayGl::software_only},
        {"a rendering node beside a buffer-sharing one",
         {{"renderD128", "vgem"}, {"renderD129", "amdgpu"}},
         true,
         DisplayGl::hardware},
        {"a render node whose driver is not known", {{"renderD128", ""}}, true, DisplayGl::hardware},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row builds its own temporary tree, which is removed at the end of the iteration, so
        // rows do not see each other's nodes.
        DrmFixture drm(c);
        EXPECT_EQ(display_gl(drm.dri(), drm.drm_class()), c.expected);
    }
}

}  // namespace
}  // namespace qv::shell::gtk

#pragma once
// The Linux backend of the window shell: GTK 3 windows holding WebKitGTK 4.1
// web views. Only shell/gtk/ includes the toolkit's headers.

#include <memory>

#include "shell/backend.h"

namespace qv::shell {

std::unique_ptr<Backend> make_gtk_backend();

}  // namespace qv::shell

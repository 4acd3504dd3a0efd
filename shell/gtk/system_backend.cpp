// On Linux the program runs on the GTK/WebKitGTK backend.

#include "shell/system_backend.h"

#include "shell/gtk/gtk_backend.h"

namespace qv::shell {

std::unique_ptr<Backend> make_system_backend() { return make_gtk_backend(); }

}  // namespace qv::shell

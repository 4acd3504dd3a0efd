// Engine workarounds, one function each, with the reason and when it can go.

#include "shell/gtk/gtk_parts.h"

namespace qv::shell::gtk {

void apply_engine_workarounds_before_init() {}

void apply_engine_workarounds(WebKitWebView* /*view*/) {}

}  // namespace qv::shell::gtk

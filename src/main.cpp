// The process entry: the program on the GTK/WebKitGTK backend.

#include "shell/gtk/gtk_backend.h"
#include "src/app_main.h"

int main() { qv::program::app_main(qv::shell::make_gtk_backend()); }

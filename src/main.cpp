// The process entry: the program on the backend the build chose for this
// system.

#include "shell/system_backend.h"
#include "src/app_main.h"

int main() { qv::program::app_main(qv::shell::make_system_backend()); }

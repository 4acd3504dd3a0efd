#pragma once
// The Linux launcher's seam: how it gets a descriptor that tells when a child
// has ended.

#include <sys/types.h>

namespace qv::shell::platform {

// pidfd_open(2) by default. Where it fails (kernels before 5.3, seccomp
// filters) the launcher waits on the process id instead.
using PidfdOpener = int (*)(pid_t pid);

// Replaces the opener, for tests of that fallback; nullptr restores
// pidfd_open(2).
void set_pidfd_opener(PidfdOpener opener);

}  // namespace qv::shell::platform

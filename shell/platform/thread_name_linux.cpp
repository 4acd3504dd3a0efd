#include "shell/platform/thread_name.h"

#include <pthread.h>

#include <algorithm>
#include <string>

namespace qv::shell::platform {
namespace {

// The kernel keeps 15 bytes of a thread's name; a longer one is refused whole.
constexpr std::size_t max_thread_name_bytes = 15;

}  // namespace

void name_this_thread(std::string_view name) {
    const std::string kept(name.substr(0, std::min(name.size(), max_thread_name_bytes)));
    pthread_setname_np(pthread_self(), kept.c_str());
}

}  // namespace qv::shell::platform
